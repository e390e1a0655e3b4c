// The signed-in workspace: the sidebar and the screens, only the current one visible. A screen is
// mounted when first shown and then kept (hidden, it keeps its scroll, selections and running
// work); screens never opened cost neither their code nor their memory. Each screen is told
// whether it is shown (screen-activity.tsx).
import { memo, startTransition, Suspense, useEffect, useRef, useState, type ComponentType } from "react";
import { Skeleton } from "@/components/ui/skeleton";
import { useDesktopEvent } from "@/lib/desktop/events";
import { focusContentStart, focusContentWhenReady } from "@/lib/focus";
import { useSession } from "@/shared/session-context";
import { useWorkspaceNav, type PageId } from "@/shared/navigation";
import { visiblePages } from "../pages";
import { RunningTimerBar } from "./RunningTimerBar";
import { ScreenActivityProvider } from "@/shared/screen-activity";
import { Sidebar } from "./Sidebar";

function ScreenFallback() {
  return (
    <div className="flex flex-col gap-3 p-8">
      <Skeleton className="h-8 w-48" />
      <Skeleton className="h-4 w-72" />
    </div>
  );
}

// One screen with its activity. Memoised: a page switch re-draws only the two screens whose
// activity changes, and those in a transition after the switch has been painted.
const PageBody = memo(function PageBody({ Screen, active }: { Screen: ComponentType; active: boolean }) {
  return (
    <ScreenActivityProvider active={active}>
      <Suspense fallback={<ScreenFallback />}>
        <Screen />
      </Suspense>
    </ScreenActivityProvider>
  );
});

export function WorkspaceShell() {
  const { page, go, starts } = useWorkspaceNav();
  const session = useSession();
  const pages = visiblePages(session.isOwner);
  useDesktopEvent("menu://settings", () => go("settings"));
  // An owner who loses the role (or a stale page) falls back to the start page.
  const current = pages.some((p) => p.id === page) ? page : "dashboard";
  const [opened, setOpened] = useState<ReadonlySet<PageId>>(() => new Set([current]));
  if (!opened.has(current)) setOpened(new Set(opened).add(current));
  // Which screen runs its reads, subscriptions and on-show checks. It follows the shown one in
  // a transition: the click paints the new screen at once (from its kept state), and the work
  // of waking it up (and putting the old one to sleep) comes right after, without holding the frame.
  const [active, setActive] = useState<PageId>(current);
  useEffect(() => {
    if (active !== current) startTransition(() => setActive(current));
  }, [active, current]);
  const pagesRef = useRef<HTMLDivElement>(null);
  const shownPage = () => pagesRef.current?.querySelector<HTMLElement>(`[data-page="${current}"]`) ?? null;

  // After the user moves to another screen, focus goes to its heading, so a screen reader says
  // where they are and Tab continues in the new content (not from the sidebar's top).
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    return focusContentWhenReady(shownPage());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [current]);

  // Alt+Left goes back where the shown screen has a back link (task detail, article).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "ArrowLeft" || !e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented) return;
      const back = shownPage()?.querySelector<HTMLElement>("[data-back-link]");
      if (!back || back.closest("[hidden]")) return;
      e.preventDefault();
      back.click();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [current]);

  // The entry of the page on screen pressed again: back to the page's top.
  const seenStarts = useRef(starts);
  useEffect(() => {
    const before = seenStarts.current[current] ?? 0;
    seenStarts.current = starts;
    if ((starts[current] ?? 0) > before) shownPage()?.scrollTo?.({ top: 0 });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [starts, current]);

  return (
    <div className="flex h-full">
      <a
        href="#icerik"
        className="sr-only z-50 rounded-md bg-primary px-3 py-2 text-sm font-medium text-primary-foreground focus:not-sr-only focus:absolute focus:top-2 focus:left-2"
        onClick={(e) => {
          e.preventDefault();
          focusContentStart(shownPage());
        }}
      >
        İçeriğe geç
      </a>
      <Sidebar pages={pages} />
      <main id="icerik" className="flex min-w-0 flex-1 flex-col overflow-hidden">
        <RunningTimerBar />
        <div ref={pagesRef} className="relative min-h-0 flex-1">
          {pages.map(({ id, Screen }) => (
            // Hidden screens keep their rendering state (content-visibility, styles.css), so showing
            // one again costs no full style and layout pass of its subtree.
            <div key={id} hidden={id !== current} className="workspace-page" data-page={id}>
              {opened.has(id) || id === current ? <PageBody Screen={Screen} active={id === active && id === current} /> : null}
            </div>
          ))}
        </div>
      </main>
    </div>
  );
}
