// The detail's time list adds up to its total, a closed task offers no timer, and an approver
// looking at their own work in review is told why there is no decision.
import { screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import type { Task, TaskDetail, TimeLog } from "../api";
import { ownReviewNote, type RuleInput } from "../rules/actions";
import { TaskDetailView } from "./TaskDetail";
import { platform } from "../test-platform";

const ME = "usr_murat";
const task = (over: Partial<Task> = {}): Task => ({
  id: "1201",
  title: "Tanıtım filmi kurgusu",
  status: "in_progress",
  taskType: "video_production",
  projectId: "prj_nova",
  projectName: "Nova",
  assignedTo: ME,
  assignedToName: "Murat Kaya",
  ...over,
});
const log = (id: number, minutes: number): TimeLog => ({
  id: `log${id}`,
  userId: ME,
  userName: "Murat Kaya",
  startedAt: new Date(Date.UTC(2024, 4, id, 9)).toISOString(),
  endedAt: new Date(Date.UTC(2024, 4, id, 10)).toISOString(),
  minutes,
  isRunning: false,
  description: `Oturum ${id}`,
});

function setup(detail: TaskDetail) {
  const p = platform({
    "profile.me": () => ({ id: ME, identity: { id: ME } }),
    "tasks.flowRules": () => ({ railClosed: false }),
    "tasks.getWithRelations": () => detail,
  });
  return renderWithProviders(<TaskDetailView taskId={String(detail.task.id)} onBack={() => {}} />, { handlers: p.handlers });
}

describe("task detail time and review notes", () => {
  it("lists every finished log so the entries add up to the total, and leaves 0-minute logs out", async () => {
    const logs = [log(1, 30), log(2, 45), log(3, 0), log(4, 20), log(5, 15), log(6, 10), log(7, 5)];
    setup({ task: task(), timeLogs: logs, permissions: { canApprove: false } });
    const list = await screen.findByTestId("time-logs");
    const rows = within(list).getAllByRole("listitem");
    expect(rows).toHaveLength(6);
    expect(rows.map((r) => r.textContent)).not.toContain(expect.stringContaining("0 dk"));
    expect(list.textContent).not.toMatch(/(^|\D)0 dk/);
    expect(screen.getByText("2 sa 5 dk")).toBeInTheDocument(); // 125 minutes, the sum of the six rows
  });

  it.each([
    ["cancelled", false],
    ["done", false],
    ["in_progress", true],
  ])("a task with status %s offers the timer to its assignee: %s", async (status, offered) => {
    setup({ task: task({ status }), timeLogs: [], permissions: { canApprove: false } });
    await screen.findByTestId("task-status");
    expect(screen.queryByRole("button", { name: "Sayaç Başlat" }) !== null).toBe(offered);
  });

  it("an approver's own task in internal review says why there is no decision", async () => {
    setup({ task: task({ status: "internal_review", currentVersionId: "v1" }), timeLogs: [], permissions: { canApprove: true } });
    expect(await screen.findByTestId("own-review-note")).toHaveTextContent("Kendi işinizi onaylayamazsınız");
    expect(screen.queryByRole("button", { name: "Karar Ver" })).toBeNull();
  });
});

describe("ownReviewNote", () => {
  const base: RuleInput = { taskType: "design", status: "internal_review", assignedTo: "a", callerId: "a", canApprove: true };
  it.each<[string, Partial<RuleInput>, string | null]>([
    ["the assignee who may approve", {}, "Kendi işinizi onaylayamazsınız"],
    ["the submitter of the version who may approve", { assignedTo: "b", currentVersionSubmittedBy: "a" }, "Kendi işinizi onaylayamazsınız"],
    ["another approver", { assignedTo: "b" }, null],
    ["an assignee without approval rights", { canApprove: false }, null],
    ["a task not in internal review", { status: "in_progress" }, null],
    ["an ad plan", { taskType: "ad_plan" }, null],
  ])("%s", (_name, patch, note) => {
    expect(ownReviewNote({ ...base, ...patch })).toBe(note);
  });
});
