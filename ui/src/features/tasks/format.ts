// Texts of the task screens that are computed: durations, the running counter, overdue.
import { ProcedureError } from "../../lib/api/procedure-error";
import { isClosedTaskStatus } from "../../lib/format";

/** A stopped timer's duration: "45 dk", "1 sa 0 dk", "2 sa 5 dk". */
export function formatLogDuration(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  return m < 60 ? `${m} dk` : `${Math.floor(m / 60)} sa ${m % 60} dk`;
}

/** The total tracked time: "45 dk", "2 sa", "2 sa 5 dk". */
export function formatTotalDuration(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  if (m < 60) return `${m} dk`;
  const rest = m % 60;
  return rest === 0 ? `${Math.floor(m / 60)} sa` : `${Math.floor(m / 60)} sa ${rest} dk`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Time since a running log started, "HH:MM:SS"; a start in the future counts as zero. */
export function formatRunning(startedAt: Date | string, now: number): string {
  const seconds = Math.max(0, Math.floor((now - new Date(startedAt).getTime()) / 1000));
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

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
