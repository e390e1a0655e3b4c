// Texts of the task screens that are computed here: whether a task is overdue. Durations and the
// running counter come from lib/format.
import { taskStatusOf } from "../../lib/format";

export function isOverdue(task: { dueDate?: Date | string | null; status?: string | null }, now: number): boolean {
  if (!task.dueDate || taskStatusOf(task.status) === "done") return false;
  const due = new Date(task.dueDate).getTime();
  return !Number.isNaN(due) && due < now;
}
