// Texts and rules of the task screens computed here: whether a task is overdue, and the running
// timer a refused start names. Durations and the running counter come from lib/format.
import { ProcedureError } from "@/lib/api/procedure-error";
import { isClosedTaskStatus } from "@/lib/format";

export function isOverdue(task: { dueDate?: Date | string | null; status?: string | null }, now: number): boolean {
  if (!task.dueDate || isClosedTaskStatus(task.status)) return false;
  const due = new Date(task.dueDate).getTime();
  return !Number.isNaN(due) && due < now;
}

/** The running log a refused timer start names ("Zaten çalışan bir sayacınız var"), or null. */
export function runningTimerConflict(error: unknown): string | number | null {
  if (!(error instanceof ProcedureError) || error.code !== "CONFLICT") return null;
  const logId = (error.data as { logId?: unknown } | null | undefined)?.logId;
  return typeof logId === "string" || typeof logId === "number" ? logId : null;
}
