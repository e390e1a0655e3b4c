// The tasks page: the paged list, or one task's detail when a task is open (from the list, the
// dashboard or a link). Which task is open lives in the workspace navigation.
import { keepPreviousData, useQueryClient } from "@tanstack/react-query";
import { CalendarClock, ChevronLeft, ChevronRight, ListTodo } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { formatDate, priorityLabel, taskPriorityOf, taskStatusLabel, taskStatusOf, taskTypeLabel } from "@/lib/format";
import { taskKeys } from "@/lib/query-keys";
import { focusContentStart, focusContentWhenReady } from "@/lib/focus";
import { useNavActions, useOpenTaskId } from "@/shared/navigation";
import { useActiveQuery } from "@/shared/screen-activity";
import { taskListQuery, TASKS_PER_PAGE, type Task } from "./api";
import { isOverdue } from "./rules/format";
import { TaskDetailView } from "./components/TaskDetail";

// The screen's scroller is the shell's page box around it.
const scrollerOf = (el: HTMLElement | null) => el?.closest<HTMLElement>("[data-page]") ?? null;

export default function TasksScreen() {
  const { openTask, closeTask } = useNavActions();
  const taskId = useOpenTaskId();
  const client = useQueryClient();
  const openId = useRef(taskId);
  const root = useRef<HTMLDivElement>(null);
  // Where the list was when a task was opened from it, to come back to the same place.
  const left = useRef<{ scrollTop: number; taskId: string } | null>(null);

  // Leaving a detail, by its back button or otherwise, shows the list as it now is.
  useEffect(() => {
    if (openId.current !== null && taskId === null) void client.invalidateQueries({ queryKey: taskKeys.lists() });
    openId.current = taskId;
  }, [taskId, client]);

  // A detail starts at its top with focus on its title; back on the list, the scroll position
  // and the focus return to the task that was opened.
  const firstRun = useRef(true);
  useLayoutEffect(() => {
    const scroller = scrollerOf(root.current);
    if (firstRun.current) {
      firstRun.current = false;
      if (taskId === null) return undefined;
    }
    if (taskId !== null) {
      if (scroller) scroller.scrollTop = 0;
      return focusContentWhenReady(root.current);
    }
    const from = left.current;
    left.current = null;
    if (scroller) scroller.scrollTop = from?.scrollTop ?? 0;
    const row = from ? root.current?.querySelector<HTMLElement>(`[data-task-id="${CSS.escape(from.taskId)}"]`) : null;
    if (row) row.focus({ preventScroll: true });
    else focusContentStart(root.current);
  }, [taskId]);

  const openFromList = (id: string | number) => {
    left.current = { scrollTop: scrollerOf(root.current)?.scrollTop ?? 0, taskId: String(id) };
    openTask(id);
  };

  return (
    <div ref={root}>
      {/* The list stays mounted under an open detail, so its page and scroll survive. */}
      <div hidden={taskId !== null}>
        <TaskList onOpen={openFromList} />
      </div>
      {taskId !== null ? <TaskDetailView key={taskId} taskId={taskId} onBack={closeTask} /> : null}
    </div>
  );
}

const PRIORITY_TONE: Record<string, "muted" | "secondary" | "warning" | "destructive"> = {
  low: "muted",
  medium: "secondary",
  high: "warning",
  urgent: "destructive",
};

function TaskList({ onOpen }: { onOpen(id: string | number): void }) {
  const [page, setPage] = useState(1);
  const list = useActiveQuery({ ...taskListQuery(page), placeholderData: keepPreviousData });
  const total = list.data?.total ?? 0;
  const pages = Math.max(1, list.data?.totalPages ?? Math.ceil(total / TASKS_PER_PAGE));
  const now = Date.now();

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-6">
      <header className="flex flex-col gap-1">
        <h1 className="text-2xl font-semibold">Aktif Görevler</h1>
        <p className="text-sm text-muted-foreground">Size atanmış ve yapabileceğiniz görevler</p>
      </header>

      {list.isPending ? (
        <div className="flex flex-col gap-2">
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} className="h-16 w-full" />
          ))}
        </div>
      ) : list.isError ? (
        <div className="flex flex-col items-start gap-2">
          <p role="alert" className="text-destructive">
            Görevler yüklenemedi: {userErrorText(list.error)}
          </p>
          <Button variant="outline" onClick={() => void list.refetch()}>
            Tekrar dene
          </Button>
        </div>
      ) : list.data.items.length === 0 ? (
        <Card className="flex flex-col items-center gap-2 p-10 text-center">
          <ListTodo className="size-8 text-muted-foreground" />
          <p className="font-medium">Henüz görev bulunmuyor</p>
          <p className="text-sm text-muted-foreground">Web panelinden görev oluşturduğunuzda burada görünecek.</p>
        </Card>
      ) : (
        <ul className={cn("flex flex-col gap-2", list.isPlaceholderData && "opacity-60")} aria-label="Görevler">
          {list.data.items.map((t) => (
            <TaskRow key={t.id} task={t} overdue={isOverdue(t, now)} onOpen={() => onOpen(t.id)} />
          ))}
        </ul>
      )}

      {pages > 1 ? (
        <nav className="flex items-center justify-between gap-2 text-sm" aria-label="Sayfalar">
          <span className="text-muted-foreground">
            {total} görev · Sayfa {page} / {pages}
          </span>
          <span className="flex gap-2">
            <Button variant="outline" size="sm" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))}>
              <ChevronLeft /> Önceki
            </Button>
            <Button variant="outline" size="sm" disabled={page >= pages} onClick={() => setPage((p) => Math.min(pages, p + 1))}>
              Sonraki <ChevronRight />
            </Button>
          </span>
        </nav>
      ) : null}
    </div>
  );
}

function TaskRow({ task, overdue, onOpen }: { task: Task; overdue: boolean; onOpen(): void }) {
  const status = taskStatusOf(task.status);
  const priority = taskPriorityOf(task.priority);
  return (
    <li>
      <button
        type="button"
        onClick={onOpen}
        data-task-id={String(task.id)}
        className={cn(
          "flex w-full items-center gap-4 rounded-lg border bg-card px-4 py-3 text-left transition-colors hover:bg-accent",
          overdue && "border-destructive/50",
        )}
      >
        <span className="flex min-w-0 flex-1 flex-col gap-1">
          <span className={cn("truncate font-medium", status === "done" && "text-muted-foreground line-through")}>{task.title}</span>
          <span className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
            <span>{taskTypeLabel(task.taskType)}</span>
            {task.projectName ? <span>· {task.projectName}</span> : null}
            {task.assignedToName ? <span>· {task.assignedToName}</span> : null}
            {overdue ? <Badge variant="destructive">Gecikti</Badge> : null}
          </span>
        </span>
        <Badge variant={PRIORITY_TONE[priority] ?? "secondary"}>{priorityLabel(task.priority)}</Badge>
        <Badge variant="outline">{taskStatusLabel(task.status)}</Badge>
        <span className={cn("flex w-28 items-center justify-end gap-1 text-xs", overdue ? "font-medium text-destructive" : "text-muted-foreground")}>
          {task.dueDate ? (
            <>
              <CalendarClock className="size-3.5" />
              {formatDate(task.dueDate)}
            </>
          ) : null}
        </span>
      </button>
    </li>
  );
}
