import { useSession } from "../../session/session-context";
import { WorkspaceNavProvider } from "./navigation";
import { useShellKeys } from "./shell-keys";
import { WorkspaceShell } from "./WorkspaceShell";

/** What the main window shows for each session state. */
export function Workspace() {
  const session = useSession();
  useShellKeys();
  if (session.loading) {
    return <p className="flex h-full items-center justify-center text-muted-foreground">Yükleniyor...</p>;
  }
  if (!session.authenticated) {
    return (
      <section className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
        <h1 className="text-xl font-semibold">Giriş</h1>
        <p className="text-muted-foreground">Bu ekran hazırlanıyor.</p>
      </section>
    );
  }
  return (
    <WorkspaceNavProvider>
      <WorkspaceShell />
    </WorkspaceNavProvider>
  );
}
