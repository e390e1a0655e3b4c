// What the main window shows: the start-up load, then a forced update if this version is no
// longer accepted, then the sign-in screen or the workspace.
import { LinkRouter } from "./LinkRouter";
import { useSession } from "@/shared/session-context";
import { SignInScreen } from "@/features/session/SignInScreen";
import { UpdateGate } from "@/features/updates/UpdateGate";
import { WorkspaceNavProvider } from "@/shared/navigation";
import { useShellKeys } from "./shell/shell-keys";
import { WorkspaceShell } from "./shell/WorkspaceShell";

export function MainContent() {
  const session = useSession();
  useShellKeys();
  if (session.loading) {
    return <p className="flex h-full items-center justify-center text-muted-foreground">Yükleniyor...</p>;
  }
  return (
    <UpdateGate>
      {session.authenticated ? (
        <WorkspaceNavProvider>
          <LinkRouter />
          <WorkspaceShell />
        </WorkspaceNavProvider>
      ) : (
        <SignInScreen />
      )}
    </UpdateGate>
  );
}
