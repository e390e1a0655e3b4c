import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { waitForToastRemoval } from "../../test/toasts";
import { renderWithProviders } from "../../test/render";
import type { Task, TaskDetail } from "./api";
import { TaskDetailView } from "./TaskDetail";
import { platform, Refusal, type Route } from "./test-platform";

const ME = "usr_elif";
const task = (over: Partial<Task> = {}): Task => ({
  id: "1101",
  title: "Nova lansman afişi",
  status: "todo",
  taskType: "design",
  priority: "high",
  projectId: "prj_nova",
  projectName: "Nova",
  assignedTo: ME,
  assignedToName: "Elif Demir",
  ...over,
});

function setup(detail: TaskDetail, routes: Record<string, Route> = {}, me = ME) {
  const p = platform({
    "profile.me": () => ({ id: me, identity: { id: me } }),
    "tasks.flowRules": () => ({ railClosed: false }),
    "tasks.getWithRelations": () => detail,
    ...routes,
  });
  const view = renderWithProviders(
    <>
      <TaskDetailView taskId={String(detail.task.id)} onBack={() => {}} />
      <Toaster />
    </>,
    { handlers: p.handlers },
  );
  return { ...view, calls: p.calls };
}

afterEach(() => {
  act(() => toast.dismiss());
});

afterAll(waitForToastRemoval);

describe("task detail", () => {
  it("restores the shown status when the platform refuses the change", async () => {
    const { calls } = setup(
      { task: task(), permissions: { canApprove: false } },
      {
        "tasks.updateStatus": () => {
          throw new Refusal(403, "Bu görevi değiştirme yetkiniz yok");
        },
      },
    );
    const status = await screen.findByTestId("task-status");
    expect(status.textContent).toBe("Yapılacak");
    fireEvent.click(screen.getByRole("button", { name: "Başla" }));
    await screen.findByText("Durum değiştirilemedi");
    expect(screen.getByText("Bu görevi değiştirme yetkiniz yok")).toBeTruthy();
    expect(screen.getByTestId("task-status").textContent).toBe("Yapılacak");
    expect(calls.find((c) => c.path === "tasks.updateStatus")?.input).toEqual({ id: "1101", status: "in_progress" });
  });

  it("shows a status change at once, before the platform answers", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const { ipc } = setup({ task: task(), permissions: { canApprove: false } });
    await screen.findByTestId("task-status");
    const fetch = ipc.handlers["host:http.fetch"]!;
    ipc.handlers["host:http.fetch"] = (args) => gate.then(() => fetch(args));
    fireEvent.click(screen.getByRole("button", { name: "Başla" }));
    await waitFor(() => expect(screen.getByTestId("task-status").textContent).toBe("Devam Ediyor"));
    release();
  });

  it("a task without a project is decided only without asking, with the exact exit sent", async () => {
    const { calls } = setup(
      {
        task: task({ status: "internal_review", projectId: null, projectName: null, currentVersionId: "ver_9", assignedTo: "usr_x", currentVersionSubmittedBy: "usr_x" }),
        permissions: { canApprove: true },
      },
      { "tasks.decideInternalReview": () => ({}) },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Karar Ver" }));
    const dialog = await screen.findByRole("dialog");
    const d = within(dialog);
    d.getByText("Bu iş bir projeye bağlı değil, soracak bir müşterisi yok: müşteriye sorulmadan onaylanır.");
    expect(d.queryByText("Müşteriye gönder")).toBeNull();
    const submit = d.getByRole("button", { name: "Onayla" }) as HTMLButtonElement;
    fireEvent.change(d.getByLabelText("İç Kalite Puanı (yalnızca iç)"), { target: { value: "5" } });
    fireEvent.change(d.getByLabelText("Neden"), { target: { value: "other" } });
    expect(submit.disabled).toBe(true); // "Başka bir neden" needs its note
    fireEvent.change(d.getByLabelText("Neden müşteriye sorulmadı?"), { target: { value: "  Kampanya önceden onaylı  " } });
    expect(submit.disabled).toBe(false);
    fireEvent.click(submit);
    await screen.findByText("Müşteriye sormadan onaylandı");
    expect(calls.find((c) => c.path === "tasks.decideInternalReview")?.input).toEqual({
      id: "1101",
      versionId: "ver_9",
      qualityScore: 5,
      exit: { kind: "approve_without_asking", reason: "other", note: "Kampanya önceden onaylı" },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("warns about a review without a version and cannot be submitted", async () => {
    setup({
      task: task({ status: "internal_review", assignedTo: "usr_x", currentVersionId: null }),
      permissions: { canApprove: true },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Karar Ver" }));
    const d = within(await screen.findByRole("dialog"));
    d.getByText(/Bu iş sürümsüz teslim edilmiş/);
    fireEvent.change(d.getByLabelText("İç Kalite Puanı (yalnızca iç)"), { target: { value: "4" } });
    expect((d.getByRole("button", { name: "Müşteriye Gönder" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("sends a partner comment only for a task with an external assignee, then clears the field", async () => {
    const { calls } = setup(
      { task: task({ assignedExternalProfileId: "ext_1" }), comments: [], permissions: { canApprove: false } },
      { "tasks.addComment": () => ({}) },
    );
    await screen.findByText("Henüz yorum yok");
    const box = screen.getByPlaceholderText("Yorum yazın...") as HTMLTextAreaElement;
    fireEvent.click(screen.getByLabelText("Partnere görünür"));
    fireEvent.change(box, { target: { value: "  Metin hazır  " } });
    fireEvent.keyDown(box, { key: "Enter", shiftKey: true });
    expect(calls.some((c) => c.path === "tasks.addComment")).toBe(false);
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(box.value).toBe(""));
    expect((screen.getByLabelText("Partnere görünür") as HTMLInputElement).checked).toBe(false);
    expect(calls.find((c) => c.path === "tasks.addComment")?.input).toEqual({ taskId: "1101", comment: "Metin hazır", audience: "partner" });
  });

  it("stops the caller's running log, tells the other windows and shows the duration", async () => {
    const { ipc, calls } = setup(
      {
        task: task({ status: "in_progress", estimatedMinutes: 60 }),
        permissions: { canApprove: false },
        timeLogs: [
          { id: "log_run", userId: ME, startedAt: new Date(Date.now() - 3_725_000).toISOString(), endedAt: null, isRunning: true },
          { id: "log_other", userId: "usr_x", startedAt: new Date().toISOString(), endedAt: null, isRunning: true },
          ...[40, 30, 5, 1, 2, 3].map((minutes, i) => ({
            id: `l${i}`,
            userId: ME,
            userName: "Elif Demir",
            startedAt: new Date(Date.now() - (i + 1) * 86_400_000).toISOString(),
            endedAt: new Date().toISOString(),
            minutes,
          })),
        ],
      },
      { "tasks.stopTimer": () => ({ minutes: 62 }) },
    );
    await screen.findByText("Süre Aşıldı"); // 81 min over a 60 min estimate
    screen.getByText("1 sa 21 dk");
    expect(screen.getByText(/^01:02:0\d$/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sayaç Başlat" })).toBeNull();
    // Every finished log is listed (they add up to the total shown above).
    expect(screen.getAllByText("Elif Demir", { selector: "li span" }).length).toBe(6);
    fireEvent.click(screen.getByRole("button", { name: "Durdur" }));
    await screen.findByText("Sayaç durduruldu — 1 sa 2 dk");
    expect(calls.find((c) => c.path === "tasks.stopTimer")?.input).toEqual({ logId: "log_run" });
    expect(ipc.emitted.map((e) => e.event)).toContain("timer-stopped");
  });

  it("offers an ad plan only in the web panel, at the task's address under the API origin", async () => {
    const { ipc } = setup({ task: task({ taskType: "ad_plan", status: "in_progress" }), permissions: { canApprove: true } });
    ipc.handlers.open_url_in_browser = () => null;
    await screen.findByText("Reklam planı web panelinden teslim edilir ve onaylanır.");
    expect(screen.queryByRole("button", { name: "Başla" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Web'de Aç" }));
    await waitFor(() =>
      expect(ipc.calls.find((c) => c.cmd === "open_url_in_browser")?.args).toEqual({ url: "http://127.0.0.1:8787/dashboard/tasks/1101" }),
    );
  });
});
