import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "../../components/ui/sonner";
import type { CopyResult, MediaFile, Volume } from "../../lib/desktop/types";
import { renderWithProviders, testSession } from "../../test/render";
import { DEFAULT_SETTINGS } from "../../lib/desktop/types";
import IngestScreen from "./IngestScreen";
import { PROOF_STORAGE_KEY } from "./proof";
import { TransferWatcher } from "./TransferWatcher";

const CARD: Volume = { name: "A7S", label: "A7S", path: "/media/u/A7S", is_removable: true };
const ROOT = { path: "/media/u/A7S/PRIVATE/M4ROOT/CLIP", camera_type: "Sony Video (PRIVATE/M4ROOT)", file_count: 4, total_size: 4000 };
const FILES: MediaFile[] = [0, 1, 2, 3].map((i) => ({
  name: `C000${i}.MP4`,
  path: `${ROOT.path}/C000${i}.MP4`,
  size: 1000,
  modified_at: 1_710_000_000 + i * 60,
  kind: "video",
}));
const SHOOTS = [{ id: "1001", title: "Nova ürün çekimi", customerName: "Nova", projectName: "Lansman", dueDate: null }];
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const unb64 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

function platform(comments: { taskId: string; comment: string }[]) {
  return (args: Record<string, unknown> | undefined) => {
    const url = String(args!.url);
    const input = args!.body ? JSON.parse(unb64(String(args!.body))).json : undefined;
    let json: unknown = null;
    if (url.endsWith("/tasks/listShoots")) json = { items: SHOOTS, total: 1 };
    if (url.endsWith("/tasks/addComment")) {
      comments.push(input);
      json = { id: "c1" };
    }
    return { status: 200, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json })) };
  };
}

function renderScreen(overrides: Record<string, (a: Record<string, unknown> | undefined) => unknown> = {}) {
  const comments: { taskId: string; comment: string }[] = [];
  let finishCopy!: (r: CopyResult[]) => void;
  const result = renderWithProviders(
    <>
      <IngestScreen />
      <TransferWatcher />
      <Toaster />
    </>,
    {
      page: "media",
      session: testSession({
        settings: { ...DEFAULT_SETTINGS, base_folder: "/home/u/Medya", user_name: "Burak Şahin" },
        user: { name: "Burak Şahin", email: null, image: null },
      }),
      handlers: {
        "host:window.set_theme": () => null,
        "host:http.fetch": platform(comments),
        list_volumes: () => [CARD],
        detect_media_roots: () => [ROOT],
        list_media_files: () => FILES,
        get_available_disk_space: () => 10_000_000,
        "host:dialog.message": () => true,
        copy_assignments: () => new Promise<CopyResult[]>((r) => (finishCopy = r)),
        cancel_copy: () => null,
        open_folder_in_finder: () => null,
        generate_thumbnail: () => null,
        video_duration: () => null,
        ...overrides,
      },
    },
  );
  return { ...result, comments, finish: (r: CopyResult[]) => finishCopy(r) };
}

const result = (p: Partial<CopyResult>): CopyResult => ({
  success: true, total_files: 0, failed_files: 0, errors: [], total_bytes: 0, dest_path: "/home/u/Medya/Nova/240309 Nova ürün çekimi - A7S",
  cancelled: false, renamed_files: [], skipped_files: [], source_retained_files: [], sidecar_failed: [], bytes_transferred: 0, ...p,
});

async function chooseCardAndMark() {
  fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
  const list = await screen.findByTestId("file-list");
  await waitFor(() => expect(within(list).getAllByRole("button")).toHaveLength(4));
  fireEvent.click(list.querySelector('[data-file-row="1"]')!);
  fireEvent.click(list.querySelector('[data-file-row="3"]')!);
  await screen.findByText("Nova ürün çekimi");
  fireEvent.change(screen.getByDisplayValue("Görev seçin..."), { target: { value: "1001" } });
}

describe("media transfer screen", () => {
  beforeEach(() => {
    // jsdom lays nothing out; the virtual list needs a viewport to fill.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  });
  afterEach(() => vi.restoreAllMocks());

  it("with the proof setting off the request is the plain one; with it on the report opens from the notice", async () => {
    window.localStorage.setItem(PROOF_STORAGE_KEY, "off");
    try {
      const plain = renderScreen();
      await chooseCardAndMark();
      fireEvent.click(screen.getByTestId("start-transfer"));
      await waitFor(() => expect(plain.ipc.calls.some((c) => c.cmd === "copy_assignments")).toBe(true));
      expect(Object.keys(plain.ipc.calls.find((c) => c.cmd === "copy_assignments")!.args!).sort()).toEqual(
        ["allFiles", "assignments", "keepSource", "verifySource"],
      );
      await act(async () => plain.finish([result({ total_files: 2, bytes_transferred: 2000 })]));
      await screen.findByText("2 dosya taşındı (2 KB)");
      expect(screen.queryByText("Raporu Aç")).toBeNull();
      plain.unmount();
    } finally {
      window.localStorage.removeItem(PROOF_STORAGE_KEY);
    }

    const report = "/home/u/Medya/Nova/240309 Nova ürün çekimi - A7S/Aktarim_Raporu_2026-12-17_154455Z.html";
    const { ipc, finish } = renderScreen({ open_transfer_report: () => null });
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(ipc.calls.find((c) => c.cmd === "copy_assignments")?.args?.proof).toBe(true));
    await act(async () => finish([result({ total_files: 4, bytes_transferred: 4000, report_path: report })]));
    fireEvent.click(await screen.findByRole("button", { name: "Raporu Aç" }));
    await waitFor(() => expect(ipc.calls.find((c) => c.cmd === "open_transfer_report")?.args).toEqual({ path: report }));
  });

  it("moves a marked range: exact request, progress, report, task comment, folder opened, card listed again", async () => {
    const { ipc, comments, finish } = renderScreen();
    await chooseCardAndMark();
    const start = screen.getByTestId("start-transfer");
    expect(start).toHaveTextContent("3 Dosyayı Taşı");
    fireEvent.click(start);
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "copy_assignments")).toBe(true));
    const dialog = ipc.calls.find((c) => c.cmd === "host:dialog.message")!.args;
    expect(dialog).toEqual({ title: "Taşıma Onayı", message: "3 dosya kaynaktan taşınacak (kaynak silinir). Devam edilsin mi?", okLabel: "Taşı", cancelLabel: "İptal" });
    const request = ipc.calls.find((c) => c.cmd === "copy_assignments")!.args!;
    const d = new Date(FILES[1]!.modified_at * 1000);
    const yymmdd = `${String(d.getFullYear() % 100).padStart(2, "0")}${String(d.getMonth() + 1).padStart(2, "0")}${String(d.getDate()).padStart(2, "0")}`;
    expect(request).toEqual({
      allFiles: FILES,
      assignments: [{ task_id: "1001", customer_name: "Nova", task_title: "Nova ürün çekimi", date_prefix: yymmdd, sd_card_name: "A7S", base_path: "/home/u/Medya", start_index: 1, end_index: 3 }],
      keepSource: false,
      verifySource: false,
      proof: true,
    });
    expect(ipc.calls.find((c) => c.cmd === "get_available_disk_space")!.args).toEqual({ path: "/home/u/Medya" });
    expect(start).toHaveTextContent("Taşımayı İptal Et");

    act(() => ipc.deliver("copy-progress", { percent: 41.6, file_name: "C0002.MP4", file_index: 1, total_files: 3, assignment_index: 0, done: false, bytes_copied: 0, total_bytes: 0 }));
    expect(await screen.findByTestId("transfer-progress")).toHaveTextContent("C0002.MP4 (2/3)42%");

    ipc.handlers.list_media_files = () => FILES.slice(0, 1);
    await act(async () => finish([result({ total_files: 3, bytes_transferred: 3000 })]));
    expect(await screen.findByText("3 dosya taşındı (3 KB)")).toBeInTheDocument();
    await waitFor(() => expect(comments).toHaveLength(1));
    expect(comments[0]).toEqual({ taskId: "1001", comment: `📂 Dosyalar taşındı\nKaynak: A7S → ${result({}).dest_path}\n3 dosya · 3 KB\nTaşıyan: Burak Şahin` });
    await waitFor(() => expect(ipc.calls.find((c) => c.cmd === "open_folder_in_finder")?.args).toEqual({ path: result({}).dest_path }));
    await waitFor(() => expect(within(screen.getByTestId("file-list")).getAllByRole("button")).toHaveLength(1));
    expect(screen.queryByTestId("transfer-progress")).toBeNull();
    expect(ipc.listenerCount("copy-progress")).toBe(0);
    expect(screen.getByTestId("start-transfer")).toHaveTextContent("Taşımayı Başlat");
  });

  it("two clicks before the next render both count", async () => {
    renderScreen();
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    const list = await screen.findByTestId("file-list");
    await waitFor(() => expect(within(list).getAllByRole("button")).toHaveLength(4));
    act(() => {
      (list.querySelector('[data-file-row="0"]') as HTMLElement).click();
      (list.querySelector('[data-file-row="2"]') as HTMLElement).click();
    });
    expect([...list.querySelectorAll("[data-mark]")].map((r) => r.getAttribute("data-mark"))).toEqual(["first", "inside", "last"]);
  });

  it("refuses when one byte short, and stops when the dialog is declined", async () => {
    const { ipc } = renderScreen({ get_available_disk_space: () => Math.ceil(3000 * 1.1) - 1 });
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(await screen.findByText("Hedef diskte yeterli alan yok")).toBeInTheDocument();
    expect(screen.getByText("Gerekli ~3 KB, mevcut 3 KB.")).toBeInTheDocument();
    expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(false);

    ipc.handlers.get_available_disk_space = () => Math.ceil(3000 * 1.1);
    ipc.handlers["host:dialog.message"] = () => false;
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(true));
    await act(async () => undefined);
    expect(ipc.calls.some((c) => c.cmd === "copy_assignments")).toBe(false);
  });

  it("a card pulled mid-transfer is cancelled by the watcher, without the plain unplug error; progress keeps arriving while hidden", async () => {
    const { ipc, setActive, finish } = renderScreen();
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "copy_assignments")).toBe(true));
    setActive(false);
    expect(ipc.listenerCount("volume-unmounted")).toBe(1); // only the watcher's
    act(() => ipc.deliver("copy-progress", { percent: 10, file_name: "C0001.MP4", file_index: 0, total_files: 3, assignment_index: 0, done: false, bytes_copied: 0, total_bytes: 0 }));
    setActive(true);
    expect(await screen.findByTestId("transfer-progress")).toHaveTextContent("C0001.MP4 (1/3)10%");
    act(() => ipc.deliver("volume-unmounted", { name: "A7S", path: CARD.path }));
    expect(await screen.findByText("Disk aktarım sırasında çıkarıldı: A7S")).toBeInTheDocument();
    expect(screen.getByText("Aktarım iptal edildi — yarım dosya hedefte kalmış olabilir.")).toBeInTheDocument();
    expect(ipc.calls.some((c) => c.cmd === "cancel_copy")).toBe(true);
    expect(screen.queryByText("Disk çıkarıldı: A7S")).toBeNull();
    await act(async () => finish([result({ total_files: 1, failed_files: 2, cancelled: true, errors: ["İptal edildi"] })]));
    expect(await screen.findByText("İptal edildi · 1 dosya taşındı, 2 dosya atlandı")).toBeInTheDocument();
  });

  it("ejecting the card through the screen shows success and no unplug error", async () => {
    const { ipc } = renderScreen({ eject_volume: () => null });
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    fireEvent.click(await screen.findByRole("button", { name: "Kaynak Diski Güvenle Çıkar" }));
    expect(await screen.findByText("A7S güvenle çıkarıldı")).toBeInTheDocument();
    expect(ipc.calls.find((c) => c.cmd === "host:dialog.message")!.args).toMatchObject({ title: "Diski Çıkar", message: '"A7S" güvenle çıkarılsın mı?', okLabel: "Çıkar" });
    act(() => ipc.deliver("volume-unmounted", { name: "A7S", path: CARD.path }));
    await act(async () => undefined);
    expect(screen.queryByText("Disk çıkarıldı: A7S")).toBeNull();
    expect(screen.getByText("Harici disk bağlayın veya yukarıdan bir disk seçin")).toBeInTheDocument();
  });

  it("ignores a mounted drive that holds the base folder; picks up a new card when none is chosen", async () => {
    const DEST: Volume = { name: "SSD", label: "SSD", path: "/home/u", is_removable: true };
    const { ipc } = renderScreen({ list_volumes: () => [DEST] });
    await screen.findByText("Harici disk bekleniyor...");
    act(() => ipc.deliver("volume-mounted", { name: "SSD", path: "/home/u" }));
    await act(async () => undefined);
    expect(screen.queryByText(/Yeni disk algılandı/)).toBeNull();
    ipc.handlers.list_volumes = () => [DEST, CARD];
    act(() => ipc.deliver("volume-mounted", { name: "A7S", path: CARD.path }));
    expect(await screen.findByText("Yeni disk algılandı: A7S")).toBeInTheDocument();
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "detect_media_roots" && c.args!.volumePath === CARD.path)).toBe(true));
  });

  // Last: the unplug toast it shows stays in the toast store for the tests after it.
  it("a card pulled while the confirmation is open starts no transfer", async () => {
    let answer!: (ok: boolean) => void;
    const { ipc } = renderScreen({ "host:dialog.message": () => new Promise<boolean>((r) => (answer = r)) });
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(true));
    act(() => ipc.deliver("volume-unmounted", { name: "A7S", path: CARD.path }));
    expect(await screen.findByText("Disk çıkarıldı: A7S")).toBeInTheDocument();
    await act(async () => answer(true));
    expect(ipc.calls.some((c) => c.cmd === "copy_assignments")).toBe(false);
    expect(screen.getByTestId("start-transfer")).not.toHaveTextContent("İptal Et");
  });
});
