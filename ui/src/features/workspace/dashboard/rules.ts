// What the dashboard shows, from the three task reads; and the greeting by Istanbul time.
import { istanbulParts } from "@/lib/format/datetime";
import { isClosedTaskStatus } from "@/lib/format/vocabulary";
import type { TaskStats } from "@contract/procedures/tasks";

export interface DashboardTask {
  id: string | number;
  title: string;
  status?: string | null;
  priority?: string | null;
  taskType?: string | null;
  dueDate?: Date | string | null;
  customerName?: string | null;
  projectName?: string | null;
}

export interface TaskPage {
  items: DashboardTask[];
  total: number;
}

export type { TaskStats } from "@contract/procedures/tasks";

/** "Günaydın" 05–11, "İyi günler" to 18, "İyi akşamlar" to 22, else "İyi geceler". */
export function greetingForHour(hour: number): string {
  if (hour >= 5 && hour < 11) return "Günaydın";
  if (hour >= 11 && hour < 18) return "İyi günler";
  if (hour >= 18 && hour < 22) return "İyi akşamlar";
  return "İyi geceler";
}

export const greetingAt = (now: Date | number): string => greetingForHour(istanbulParts(now).hour);

// Cancelled counts as closed, like done: never late, never on a to-do list.
const isDone = (t: DashboardTask) => isClosedTaskStatus(t.status);
const dueMs = (t: DashboardTask) => (t.dueDate ? new Date(t.dueDate).getTime() : NaN);

/** Urgent then high tasks that are not closed, first five. */
export function priorityTasks(urgent: readonly DashboardTask[], high: readonly DashboardTask[]): DashboardTask[] {
  return [...urgent, ...high].filter((t) => !isDone(t)).slice(0, 5);
}

/** Open tasks with a due date among the latest twenty, soonest first, first five. */
export function upcomingDeadlines(recent: readonly DashboardTask[]): DashboardTask[] {
  return recent
    .filter((t) => !isDone(t) && !Number.isNaN(dueMs(t)))
    .sort((a, b) => dueMs(a) - dueMs(b))
    .slice(0, 5);
}

/** Due date passed and not closed. */
export const isOverdue = (t: DashboardTask, now: number = Date.now()): boolean => !isDone(t) && dueMs(t) < now;

/** "Aktif Görevler": the platform's count of open tasks; the listing's total counts closed ones too. */
export const activeCount = (stats: TaskStats | undefined, recent: TaskPage | undefined): number | undefined =>
  typeof stats?.active === "number" ? stats.active : recent?.total;
