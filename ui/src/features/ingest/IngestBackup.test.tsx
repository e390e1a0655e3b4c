// The media transfer screen with a backup folder set: what it shows, what it refuses, what it
// sends, and how it tells the backup's outcome.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster, toast } from "@/components/ui/sonner";
import type { MediaFile, Volume } from "@/lib/desktop/types";
import { DEFAULT_SETTINGS } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import { TOAST_REMOVAL_MS } from "@/test/toasts";
import { BACKUP_FOLDER_STORAGE_KEY } from "./backup-folder";
import type { TransferResult } from "./host";
import IngestScreen from "./IngestScreen";

const BASE = "/home/u/Medya";
const BACKUP = "/media/u/YEDEK/Arsiv";
const CARD: Volume = { name: "A7S", label: "A7S", path: "/media/u/A7S", is_removable: true };
const BACKUP_DRIVE: Volume = { name: "YEDEK", label: "YEDEK", path: "/media/u/YEDEK", is_removable: true };
const ROOT = { path: "/media/u/A7S/PRIVATE/M4ROOT/CLIP", camera_type: "Sony Video (PRIVATE/M4ROOT)", file_count: 4, total_size: 4000 };
const FILES: MediaFile[] = [0, 1, 2, 3].map((i) => ({
  name: `C000${i}.MP4`, path: `${ROOT.path}/C000${i}.MP4`, size: 1000, modified_at: 1_710_000_000 + i * 60, kind: "video",
}));
const SHOOTS = [{ id: "1001", title: "Nova ürün çekimi", customerName: "Nova", projectName: null, dueDate: null }];
const DEST = `${BASE}/Nova/240309 Nova ürün çekimi - A7S`;
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

const platform = (args: Record<string, unknown> | undefined) => {
  const url = String(args!.url);
  const json = url.endsWith("/tasks/listShoots") ? { items: SHOOTS, total: 1 } : { id: "c1" };
  return { status: 200, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json })) };
};

type Handlers = Record<string, (a: Record<string, unknown> | undefined) => unknown>;

function renderScreen(overrides: Handlers = {}) {
  let finishCopy!: (r: TransferResult[]) => void;
  const view = renderWithProviders(
    <>
      <IngestScreen />
      <Toaster />
    </>,
    {
      page: "media",
      session: testSession({ settings: { ...DEFAULT_SETTINGS, base_folder: BASE, user_name: "Burak" } }),
      handlers: {
        "host:http.fetch": platform,
        list_volumes: () => [CARD, BACKUP_DRIVE],
        detect_media_roots: () => [ROOT],
        list_media_files: () => FILES,
        get_available_disk_space: (a) => (a!.path === BASE ? 50_000 : 20_000),
        paths_on_same_device: () => false,
        "host:dialog.message": () => true,
        copy_assignments: () => new Promise<TransferResult[]>((r) => (finishCopy = r)),
        open_folder_in_finder: () => null,
        open_transfer_report: () => null,
        generate_thumbnail: () => null,
        video_duration: () => null,
        ...overrides,
      },
    },
  );
  return { ...view, finish: (r: TransferResult[]) => finishCopy(r) };
}

const result = (p: Partial<TransferResult>): TransferResult => ({
  success: true, total_files: 0, failed_files: 0, errors: [], total_bytes: 0, dest_path: DEST, cancelled: false,
  renamed_files: [], skipped_files: [], source_retained_files: [], sidecar_failed: [], bytes_transferred: 0, ...p,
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

const started = (ipc: ReturnType<typeof renderScreen>["ipc"]) => ipc.calls.some((c) => c.cmd === "copy_assignments");

describe("media transfer with a backup folder", () => {
  beforeEach(async () => {
    act(() => void toast.dismiss());
    await act(() => new Promise((r) => setTimeout(r, TOAST_REMOVAL_MS + 50)));
    window.localStorage.setItem(BACKUP_FOLDER_STORAGE_KEY, BACKUP);
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  });
  afterEach(() => {
    window.localStorage.removeItem(BACKUP_FOLDER_STORAGE_KEY);
    vi.restoreAllMocks();
  });

  it("shows both destinations with their free space; the backup drive is no card; sends the backup folder; tells a failed backup apart", async () => {
    const { ipc, finish } = renderScreen();
    await waitFor(() => expect(screen.getByTestId("destination-main-free")).toHaveTextContent("49 KB boş"));
    expect(screen.getByTestId("destination-backup")).toHaveTextContent(BACKUP);
    expect(screen.getByTestId("destination-backup-free")).toHaveTextContent("20 KB boş");
    expect(screen.queryByTestId("backup-same-device")).toBeNull();
    expect(ipc.calls.find((c) => c.cmd === "paths_on_same_device")!.args).toEqual({ first: BASE, second: BACKUP });
    const picker = (await screen.findByLabelText("Kaynak disk")) as HTMLSelectElement;
    expect([...picker.options].map((o) => o.value)).toEqual(["", CARD.path]);
    expect(screen.getByRole("button", { name: "Yedeği Çıkar" })).toBeEnabled();

    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(started(ipc)).toBe(true));
    expect(ipc.calls.find((c) => c.cmd === "host:dialog.message")!.args!.message).toBe(
      `3 dosya kaynaktan taşınacak (kaynak silinir). Dosyalar yedek klasöre de yazılacak (${BACKUP}). Devam edilsin mi?`,
    );
    const request = ipc.calls.find((c) => c.cmd === "copy_assignments")!.args!;
    expect(request.backupBasePath).toBe(BACKUP);
    expect((request.assignments as { base_path: string }[])[0]!.base_path).toBe(BASE);

    act(() => ipc.deliver("copy-progress", { percent: 50, file_name: "C0002.MP4", file_index: 1, total_files: 3, assignment_index: 0, done: false, bytes_copied: 0, total_bytes: 0 }));
    expect(await screen.findByTestId("transfer-progress-destinations")).toHaveTextContent(`Ana klasör${BASE}Yedek klasör${BACKUP}`);

    await act(async () =>
      finish([
        result({
          success: false, total_files: 3, bytes_transferred: 3000, report_path: `${DEST}/Aktarim_Raporu.html`,
          errors: ["Yedek klasör: C0003.MP4: No space left on device"],
          backup: {
            dest_path: `${BACKUP}/Nova/240309 Nova ürün çekimi - A7S`, success: false, failed_files: 1, errors: ["C0003.MP4: No space left on device"],
            skipped_files: [], renamed_files: [], bytes_transferred: 2000, report_path: `${BACKUP}/Nova/r.html`,
          },
        }),
      ]),
    );
    expect(await screen.findByText("3 dosya taşındı (3 KB)")).toBeInTheDocument();
    expect(screen.getByText("Yedek klasöre 1 dosya yazılamadı")).toBeInTheDocument();
    const outcome = await screen.findByTestId("transfer-outcome");
    expect(outcome).toHaveTextContent("Ana klasör:3 dosya · 3 KB");
    expect(outcome).toHaveTextContent("Yedek klasör:1 dosya yedeğe yazılamadı");
    expect(outcome).toHaveTextContent("C0003.MP4: No space left on device");
    expect(outcome).toHaveTextContent("Yedekte eksik kalan dosyalar yalnızca ana klasörde.");
    // The offer opens the main folder's report; the backup's opens from the outcome.
    fireEvent.click(await screen.findByRole("button", { name: "Raporu Aç" }));
    await waitFor(() => expect(ipc.calls.filter((c) => c.cmd === "open_transfer_report").map((c) => c.args)).toEqual([{ path: `${DEST}/Aktarim_Raporu.html` }]));
    fireEvent.click(within(outcome).getByRole("button", { name: "Yedek klasör raporunu aç" }));
    await waitFor(() => expect(ipc.calls.filter((c) => c.cmd === "open_transfer_report").at(-1)!.args).toEqual({ path: `${BACKUP}/Nova/r.html` }));
  });

  it.each([
    ["the backup disk is short", { get_available_disk_space: (a: Record<string, unknown> | undefined) => (a!.path === BASE ? 50_000 : 3000) }, "Yedek klasörün diskinde yeterli alan yok", `${BACKUP} — Gerekli ~3 KB, mevcut 3 KB.`],
    ["the main disk is short", { get_available_disk_space: (a: Record<string, unknown> | undefined) => (a!.path === BASE ? 3000 : 50_000) }, "Ana klasörün diskinde yeterli alan yok", `${BASE} — Gerekli ~3 KB, mevcut 3 KB.`],
    ["one shared disk has room for one copy", { get_available_disk_space: () => 5000, paths_on_same_device: () => true }, "Ana ve yedek klasörün ortak diskinde iki kopya için yeterli alan yok", "Gerekli ~6 KB, mevcut 5 KB."],
  ])("refuses to start when %s, naming it", async (_name, handlers, title, description) => {
    const { ipc } = renderScreen(handlers);
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(await screen.findByText(title)).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
    expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(false);
    expect(started(ipc)).toBe(false);
  });

  it("warns, without blocking, when both folders share a disk", async () => {
    const { ipc } = renderScreen({ paths_on_same_device: () => true });
    expect(await screen.findByTestId("backup-same-device")).toHaveTextContent("Yedek klasör ana klasörle aynı diskte");
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(started(ipc)).toBe(true));
  });

  it("refuses a backup folder inside the main folder", async () => {
    window.localStorage.setItem(BACKUP_FOLDER_STORAGE_KEY, `${BASE}/Yedek`);
    const { ipc } = renderScreen();
    expect(await screen.findByTestId("backup-conflict")).toHaveTextContent("Yedek klasör ana klasörün içinde olamaz");
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(screen.getAllByText("Yedek klasör ana klasörün içinde olamaz")).toHaveLength(2));
    expect(screen.getByText("Ayarlardan başka bir yedek klasör seçin.")).toBeInTheDocument();
    expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(false);
  });

  it("without a backup folder nothing about a backup is asked, shown or sent", async () => {
    window.localStorage.removeItem(BACKUP_FOLDER_STORAGE_KEY);
    const { ipc, finish } = renderScreen();
    await chooseCardAndMark();
    expect(screen.queryByTestId("transfer-destinations")).toBeNull();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(started(ipc)).toBe(true));
    expect(ipc.calls.filter((c) => c.cmd === "get_available_disk_space").map((c) => c.args)).toEqual([{ path: BASE }]);
    expect(ipc.calls.some((c) => c.cmd === "paths_on_same_device")).toBe(false);
    expect("backupBasePath" in ipc.calls.find((c) => c.cmd === "copy_assignments")!.args!).toBe(false);
    await act(async () => finish([result({ total_files: 3, bytes_transferred: 3000 })]));
    expect(await screen.findByText("3 dosya taşındı (3 KB)")).toBeInTheDocument();
    expect(screen.queryByText("Yedek alınmadı")).toBeNull();
    expect(screen.queryByTestId("transfer-outcome")).toBeNull();
  });
});
