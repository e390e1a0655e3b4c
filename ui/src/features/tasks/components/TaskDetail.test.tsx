import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { waitForToastRemoval } from "@/test/toasts";
import { renderWithProviders } from "@/test/render";
import type { Task, TaskDetail } from "../api";
import { TaskDetailView } from "./TaskDetail";
import { platform, Refusal, type Route } from "../test-platform";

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
  it("offers no caller-dependent action before the caller is known, and none after the profile read fails", async () => {
    // An approver reviewing their own work: only the profile tells that they are the assignee.
    let failProfile!: () => void;
    const held = new Promise<void>((resolve) => (failProfile = resolve));
    const p = platform({
      "profile.me": () => {
        throw new Refusal(500, "Sunucu hatası");
      },
      "tasks.flowRules": () => ({ railClosed: false }),
      "tasks.getWithRelations": () => ({
        task: task({ status: "internal_review", currentVersionId: "v1", currentVersionSubmittedBy: ME }),
        permissions: { canApprove: true },
      }),
    });
    const fetch = p.handlers["host:http.fetch"];
    const handlers = {
      ...p.handlers,
      "host:http.fetch": async (args: Record<string, unknown> | undefined) => {
        if (String((args as { url: string }).url).includes("/profile/me")) await held;
        return fetch(args);
      },
    };
    renderWithProviders(<TaskDetailView taskId="1101" onBack={() => {}} />, { handlers });
    await screen.findByTestId("task-status");
    expect(screen.getByTestId("actions-pending")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Karar Ver" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Düzeltme İste" })).toBeNull();
    failProfile();
    expect(await screen.findByText(/Kullanıcı bilgisi okunamadı/)).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Sunucu hatası");
    expect(screen.queryByRole("button", { name: "Karar Ver" })).toBeNull();
    expect(screen.queryByRole("toolbar", { name: "Görev işlemleri" })).toBeNull();
  });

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

  it("relays the customer's approval and revision request with their evidence; a staff revision with its note", async () => {
    const answer = () => ({});
    const { calls } = setup(
      {
        task: task({ status: "client_review", assignedTo: "usr_x", currentVersionId: "ver_3", currentVersionSubmittedBy: "usr_x" }),
        permissions: { canApprove: true },
      },
      { "tasks.approveOnBehalfOfClient": answer, "tasks.requestRevisionOnBehalfOfClient": answer, "tasks.requestRevision": answer },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Müşteri Adına Onayla" }));
    let d = within(await screen.findByRole("dialog"));
    fireEvent.change(d.getByLabelText("Onayın geldiği kanal"), { target: { value: "whatsapp" } });
    fireEvent.change(d.getByLabelText("Müşterinin cevabı"), { target: { value: "  Salı 14:00 'tamam' dedi  " } });
    fireEvent.click(d.getByRole("button", { name: "Onayla" }));
    await screen.findByText("Müşteri onayı işlendi");
    expect(calls.find((c) => c.path === "tasks.approveOnBehalfOfClient")?.input).toEqual({
      id: "1101",
      versionId: "ver_3",
      evidence: { channel: "whatsapp", note: "Salı 14:00 'tamam' dedi" },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(screen.getByRole("button", { name: "Düzeltme İste" }));
    d = within(await screen.findByRole("dialog"));
    fireEvent.click(d.getByText("Müşteri istedi"));
    fireEvent.change(d.getByLabelText("İsteğin geldiği kanal"), { target: { value: "phone" } });
    fireEvent.change(d.getByLabelText("Müşterinin isteği"), { target: { value: "Logo büyüsün" } });
    fireEvent.click(d.getByRole("button", { name: "Düzeltme Talebini Gönder" }));
    await screen.findByText("Müşterinin düzeltme isteği işlendi");
    expect(calls.find((c) => c.path === "tasks.requestRevisionOnBehalfOfClient")?.input).toEqual({
      id: "1101",
      versionId: "ver_3",
      evidence: { channel: "phone", note: "Logo büyüsün" },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(screen.getByRole("button", { name: "Düzeltme İste" }));
    d = within(await screen.findByRole("dialog"));
    fireEvent.change(d.getByLabelText("Düzeltme notu"), { target: { value: "  Renkler kurumsal değil  " } });
    fireEvent.click(d.getByRole("button", { name: "Düzeltme Talebini Gönder" }));
    await screen.findByText("Düzeltme talebi gönderildi");
    expect(calls.find((c) => c.path === "tasks.requestRevision")?.input).toEqual({ id: "1101", note: "Renkler kurumsal değil" });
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

  it("opens attachments only at web addresses and shows the host's refusal", async () => {
    const { ipc } = setup({
      task: task(),
      permissions: { canApprove: false },
      attachments: [
        { id: 1, name: "afis.pdf", url: "https://media.example.com/afis.pdf", size: 2048 },
        { id: 2, name: "yerel.txt", url: "file:///etc/passwd" },
        { id: 3, name: "paylasim.exe", url: "smb://fileserver/share/x.exe" },
        { id: 4, name: "secenek", url: "--help" },
        { id: 5, name: "reddedilen.png", url: "http://media.example.com/r.png" },
      ],
    });
    ipc.handlers.open_url_in_browser = (args) => {
      if (String(args?.url).endsWith("r.png")) throw "Tarayıcı açılamadı: No such file or directory";
      return null;
    };
    const row = async (name: string) => (await screen.findByText(name)).closest("button")!;
    for (const name of ["yerel.txt", "paylasim.exe", "secenek"]) {
      const inert = await row(name);
      expect(inert.disabled).toBe(true);
      fireEvent.click(inert);
    }
    fireEvent.click(await row("afis.pdf"));
    fireEvent.click(await row("reddedilen.png"));
    await screen.findByText("Tarayıcı açılamadı: No such file or directory");
    expect(ipc.calls.filter((c) => c.cmd === "open_url_in_browser").map((c) => c.args)).toStrictEqual([
      { url: "https://media.example.com/afis.pdf" },
      { url: "http://media.example.com/r.png" },
    ]);
  });
});
