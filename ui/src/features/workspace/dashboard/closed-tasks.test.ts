// A cancelled task is closed like a done one: never late, never on the dashboard's lists, and
// not among the active ones.
import { describe, expect, it } from "vitest";
import { isOverdue as taskListOverdue } from "@/features/tasks";
import { activeCount, isOverdue, priorityTasks, upcomingDeadlines, type DashboardTask } from "./rules";

const NOW = Date.parse("2024-05-13T12:00:00Z");
const PAST = "2024-05-01T09:00:00Z";
const t = (id: number, status: string | null, dueDate: string | null = PAST): DashboardTask => ({ id, title: `Görev ${id}`, status, dueDate });

describe("closed tasks", () => {
  it.each([
    ["cancelled", false],
    ["done", false],
    ["in_progress", true],
    ["wrapped", true],
    [null, true],
  ])("a past due date with status %s is late: %s (task list and dashboard agree)", (status, late) => {
    expect(taskListOverdue({ status, dueDate: PAST }, NOW)).toBe(late);
    expect(isOverdue(t(1, status), NOW)).toBe(late);
  });

  it("cancelled tasks are left out of the priority and deadline lists", () => {
    const list = [t(1, "cancelled"), t(2, "todo"), t(3, "done"), t(4, "shooting")];
    expect(priorityTasks(list, []).map((x) => x.id)).toStrictEqual([2, 4]);
    expect(upcomingDeadlines(list).map((x) => x.id)).toStrictEqual([2, 4]);
  });

  it("the active count is the platform's open count, not the listing's total of every status", () => {
    expect(activeCount({ active: 5, doneToday: 0, overdue: 1 }, { items: [], total: 9 })).toBe(5);
    expect(activeCount({ doneToday: 0, overdue: 1 }, { items: [], total: 9 })).toBe(9);
    expect(activeCount(undefined, undefined)).toBeUndefined();
  });
});
