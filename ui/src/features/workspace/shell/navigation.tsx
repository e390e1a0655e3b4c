// Which workspace page is shown and which task is open. State only: the shell renders it,
// screens and link routing call go() and openTask().
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import type { PageId } from "./pages";

export interface WorkspaceNav {
  page: PageId;
  /** The task whose detail the tasks screen shows; null for the list. */
  taskId: string | null;
  go(page: PageId): void;
  /** Shows the tasks page with this task's detail. */
  openTask(id: number | string): void;
  /** Back from the detail to the task list. */
  closeTask(): void;
}

const NavContext = createContext<WorkspaceNav | null>(null);

export function WorkspaceNavProvider({ children, initialPage = "dashboard" }: { children: ReactNode; initialPage?: PageId }) {
  const [page, setPage] = useState<PageId>(initialPage);
  const [taskId, setTaskId] = useState<string | null>(null);
  const go = useCallback((next: PageId) => setPage(next), []);
  const openTask = useCallback((id: number | string) => {
    setTaskId(String(id));
    setPage("tasks");
  }, []);
  const closeTask = useCallback(() => setTaskId(null), []);
  const value = useMemo(() => ({ page, taskId, go, openTask, closeTask }), [page, taskId, go, openTask, closeTask]);
  return <NavContext.Provider value={value}>{children}</NavContext.Provider>;
}

export function useWorkspaceNav(): WorkspaceNav {
  const value = useContext(NavContext);
  if (!value) throw new Error("useWorkspaceNav outside WorkspaceNavProvider");
  return value;
}
