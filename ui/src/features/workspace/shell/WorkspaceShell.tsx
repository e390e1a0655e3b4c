// The signed-in workspace: the sidebar and every screen mounted once, only the current one
// visible. Each screen is told whether it is shown (screen-activity.tsx).
import { Suspense } from "react";
import { Skeleton } from "../../../components/ui/skeleton";
import { useDesktopEvent } from "../../../lib/desktop/events";
import { useSession } from "../../session/session-context";
import { useWorkspaceNav } from "./navigation";
import { visiblePages } from "./pages";
import { ScreenActivityProvider } from "./screen-activity";
import { Sidebar } from "./Sidebar";

function ScreenFallback() {
  return (
    <div className="flex flex-col gap-3 p-8">
      <Skeleton className="h-8 w-48" />
      <Skeleton className="h-4 w-72" />
    </div>
  );
}

export function WorkspaceShell() {
  const { page, go } = useWorkspaceNav();
  const session = useSession();
  const pages = visiblePages(session.isOwner);
  useDesktopEvent("menu://settings", () => go("settings"));
  // An owner who loses the role (or a stale page) falls back to the start page.
  const current = pages.some((p) => p.id === page) ? page : "dashboard";
  return (
    <div className="flex h-full">
      <Sidebar pages={pages} />
      <main className="min-w-0 flex-1 overflow-hidden">
        {pages.map(({ id, Screen }) => (
          <div key={id} hidden={id !== current} className="h-full overflow-y-auto" data-page={id}>
            <ScreenActivityProvider active={id === current}>
              <Suspense fallback={<ScreenFallback />}>
                <Screen />
              </Suspense>
            </ScreenActivityProvider>
          </div>
        ))}
      </main>
    </div>
  );
}
