// The signed-in workspace: the sidebar and the screens, only the current one visible. A screen is
// mounted when first shown and then kept (hidden, it keeps its scroll, selections and running
// work); screens never opened cost neither their code nor their memory. Each screen is told
// whether it is shown (screen-activity.tsx).
import { Suspense, useEffect, useRef, useState } from "react";
import { Skeleton } from "../../../components/ui/skeleton";
import { useDesktopEvent } from "../../../lib/desktop/events";
import { useSession } from "../../session/session-context";
import { useWorkspaceNav } from "./navigation";
import { visiblePages, type PageId } from "./pages";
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
  const { page, go, starts } = useWorkspaceNav();
  const session = useSession();
  const pages = visiblePages(session.isOwner);
  useDesktopEvent("menu://settings", () => go("settings"));
  // An owner who loses the role (or a stale page) falls back to the start page.
  const current = pages.some((p) => p.id === page) ? page : "dashboard";
  const [opened, setOpened] = useState<ReadonlySet<PageId>>(() => new Set([current]));
  if (!opened.has(current)) setOpened(new Set(opened).add(current));
  // The entry of the page on screen pressed again: back to the page's top.
  const mainRef = useRef<HTMLElement>(null);
  const seenStarts = useRef(starts);
  useEffect(() => {
    const before = seenStarts.current[current] ?? 0;
    seenStarts.current = starts;
    if ((starts[current] ?? 0) > before) mainRef.current?.querySelector<HTMLElement>(`[data-page="${current}"]`)?.scrollTo?.({ top: 0 });
  }, [starts, current]);
  return (
    <div className="flex h-full">
      <Sidebar pages={pages} />
      <main ref={mainRef} className="min-w-0 flex-1 overflow-hidden">
        {pages.map(({ id, Screen }) => (
          <div key={id} hidden={id !== current} className="h-full overflow-y-auto" data-page={id}>
            {(opened.has(id) || id === current) && (
              <ScreenActivityProvider active={id === current}>
                <Suspense fallback={<ScreenFallback />}>
                  <Screen />
                </Suspense>
              </ScreenActivityProvider>
            )}
          </div>
        ))}
      </main>
    </div>
  );
}
