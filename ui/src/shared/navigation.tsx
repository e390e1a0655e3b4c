// Which workspace page is shown and which task is open. State only: the shell renders it,
// screens and link routing call go() and openTask().
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

/** The workspace pages; the app's page registry gives each its label and screen. */
export type PageId =
  | "dashboard"
  | "tasks"
  | "work-hours"
  | "media"
  | "knowledge-base"
  | "briefings"
  | "settings"
  | "weather"
  | "ai"
  | "whatsapp"
  | "notifications";

export interface WorkspaceNav {
  page: PageId;
  /** The task whose detail the tasks screen shows; null for the list. */
  taskId: string | null;
  go(page: PageId): void;
  /**
   * A sidebar entry: shows the page at its start (the task list, not the last task) and tells
   * the page to return there when it is already shown.
   */
  goStart(page: PageId): void;
  /** Counts goStart calls on the page already shown; screens follow it through useReturnToStart. */
  starts: Readonly<Partial<Record<PageId, number>>>;
  /** Shows the tasks page with this task's detail. */
  openTask(id: number | string): void;
  /** Back from the detail to the task list. */
  closeTask(): void;
}

export type NavActions = Pick<WorkspaceNav, "go" | "openTask" | "closeTask">;

const NavContext = createContext<WorkspaceNav | null>(null);
// The actions never change and the open task changes rarely: screens that only navigate, or only
// need the open task, subscribe to these and are not re-drawn on every page switch.
const NavActionsContext = createContext<NavActions | null>(null);
const OpenTaskContext = createContext<string | null>(null);

export function WorkspaceNavProvider({ children, initialPage = "dashboard" }: { children: ReactNode; initialPage?: PageId }) {
  const [page, setPage] = useState<PageId>(initialPage);
  const [taskId, setTaskId] = useState<string | null>(null);
  const [starts, setStarts] = useState<Partial<Record<PageId, number>>>({});
  const go = useCallback((next: PageId) => setPage(next), []);
  const shown = useRef(page);
  shown.current = page;
  const goStart = useCallback((next: PageId) => {
    if (next === "tasks") setTaskId(null);
    // Another page keeps the state it was left in; only the page on screen goes back.
    if (shown.current === next) setStarts((s) => ({ ...s, [next]: (s[next] ?? 0) + 1 }));
    setPage(next);
  }, []);
  const openTask = useCallback((id: number | string) => {
    setTaskId(String(id));
    setPage("tasks");
  }, []);
  const closeTask = useCallback(() => setTaskId(null), []);
  const value = useMemo(
    () => ({ page, taskId, go, goStart, starts, openTask, closeTask }),
    [page, taskId, go, goStart, starts, openTask, closeTask],
  );
  const actions = useMemo(() => ({ go, openTask, closeTask }), [go, openTask, closeTask]);
  return (
    <NavActionsContext.Provider value={actions}>
      <OpenTaskContext.Provider value={taskId}>
        <NavContext.Provider value={value}>{children}</NavContext.Provider>
      </OpenTaskContext.Provider>
    </NavActionsContext.Provider>
  );
}

export function useNavActions(): NavActions {
  const value = useContext(NavActionsContext);
  if (!value) throw new Error("useNavActions outside WorkspaceNavProvider");
  return value;
}

/** The task whose detail the tasks screen shows; null for the list. */
export const useOpenTaskId = (): string | null => useContext(OpenTaskContext);

export function useWorkspaceNav(): WorkspaceNav {
  const value = useContext(NavContext);
  if (!value) throw new Error("useWorkspaceNav outside WorkspaceNavProvider");
  return value;
}

/** Runs `back` each time the sidebar entry of `page` is pressed (not on mount). */
export function useReturnToStart(page: PageId, back: () => void): void {
  const count = useWorkspaceNav().starts[page] ?? 0;
  const seen = useRef(count);
  const latest = useRef(back);
  latest.current = back;
  useEffect(() => {
    if (seen.current === count) return;
    seen.current = count;
    latest.current();
  }, [count]);
}
