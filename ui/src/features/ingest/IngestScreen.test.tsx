import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster, toast } from "@/components/ui/sonner";
import { TOAST_REMOVAL_MS } from "@/test/toasts";
import type { CopyResult, MediaFile, Volume } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import { DEFAULT_SETTINGS } from "@/lib/desktop/types";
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

function renderScreen(overrides: Record<string, (a: Record<string, unknown> | undefined) => unknown> = {}, userName: string | null = "Burak Şahin") {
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
        settings: { ...DEFAULT_SETTINGS, base_folder: "/home/u/Medya", user_name: userName },
        // As the session provider builds it: a display name even when none is stored.
        user: { name: userName || "Kullanıcı", email: null, image: null },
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
    const { ipc } = renderScreen({ get_available_disk_space: () => 3299 });
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(await screen.findByText("Hedef diskte yeterli alan yok")).toBeInTheDocument();
    expect(screen.getByText("Gerekli ~3 KB, mevcut 3 KB.")).toBeInTheDocument();
    expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(false);

    ipc.handlers.get_available_disk_space = () => 3300; // exactly the amount is enough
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

describe("media transfer screen: ejects, failures and the on-show check", () => {
  beforeEach(async () => {
    // Toasts of the tests before (sonner's store is global) must not answer for these.
    act(() => void toast.dismiss());
    await act(() => new Promise((r) => setTimeout(r, TOAST_REMOVAL_MS + 50)));
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  });
  afterEach(() => vi.restoreAllMocks());

  const DEST: Volume = { name: "SSD", label: "SSD", path: "/media/u/SSD", is_removable: true };
  const onDest = { ...DEFAULT_SETTINGS, base_folder: "/media/u/SSD/Medya", user_name: "Burak Şahin" };

  it("an eject whose unmount came while the screen was hidden leaves no busy button when the card is back", async () => {
    const { ipc, setActive } = renderScreen({ eject_volume: () => null });
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    fireEvent.click(await screen.findByRole("button", { name: "Kaynak Diski Güvenle Çıkar" }));
    expect(await screen.findByText("A7S güvenle çıkarıldı")).toBeInTheDocument();
    setActive(false);
    ipc.handlers.list_volumes = () => [];
    act(() => ipc.deliver("volume-unmounted", { name: "A7S", path: CARD.path })); // missed: hidden
    ipc.handlers.list_volumes = () => [CARD];
    setActive(true);
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    expect(await screen.findByRole("button", { name: "Kaynak Diski Güvenle Çıkar" })).toBeEnabled();
  });

  it("two ejects at once, destination then source, show no unplug error for either", async () => {
    let release!: () => void;
    const held = new Promise<null>((r) => (release = () => r(null)));
    let mounted = [CARD, DEST];
    const unmount = (path: unknown) => (mounted = mounted.filter((v) => v.path !== path));
    const { ipc } = renderWithProviders(
      <>
        <IngestScreen />
        <Toaster />
      </>,
      {
        page: "media",
        session: testSession({ settings: onDest }),
        handlers: {
          "host:window.set_theme": () => null,
          "host:http.fetch": platform([]),
          list_volumes: () => mounted,
          detect_media_roots: () => [ROOT],
          list_media_files: () => FILES,
          "host:dialog.message": () => true,
          eject_volume: (a) => (a!.volumePath === DEST.path ? held.then(() => unmount(DEST.path) && null) : unmount(a!.volumePath) && null),
          generate_thumbnail: () => null,
          video_duration: () => null,
        },
      },
    );
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    fireEvent.click(await screen.findByRole("button", { name: "Hedefi Çıkar" }));
    await waitFor(() => expect(ipc.calls.filter((c) => c.cmd === "eject_volume")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Hedefi Çıkar" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Kaynak Diski Güvenle Çıkar" }));
    expect(await screen.findByText("A7S güvenle çıkarıldı")).toBeInTheDocument();
    await act(async () => release());
    expect(await screen.findByText("SSD güvenle çıkarıldı")).toBeInTheDocument();
    expect(ipc.calls.filter((c) => c.cmd === "host:dialog.message").map((c) => c.args!.title)).toEqual(["Hedef Diski Çıkar", "Diski Çıkar"]);
    act(() => ipc.deliver("volume-unmounted", { name: "SSD", path: DEST.path }));
    act(() => ipc.deliver("volume-unmounted", { name: "A7S", path: CARD.path }));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(screen.queryByText(/Disk çıkarıldı:/)).toBeNull();
  });

  it("a failed shoot-task read is shown with a retry, not as an empty list", async () => {
    let fail = true;
    const shoots = (args: Record<string, unknown> | undefined) => {
      const url = String(args!.url);
      if (url.endsWith("/tasks/listShoots") && fail) {
        const body = { defined: false, code: "INTERNAL_SERVER_ERROR", status: 500, message: "Sunucu hatası" };
        return { status: 500, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json: body })) };
      }
      return platform([])(args);
    };
    renderScreen({ "host:http.fetch": shoots });
    expect(await screen.findByText(/Çekim görevleri yüklenemedi/, {}, { timeout: 5000 })).toBeInTheDocument();
    expect(screen.queryByText("Aktarım bekleyen çekim görevi yok")).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Tekrar dene" }));
    expect(await screen.findByText("Nova ürün çekimi")).toBeInTheDocument();
  });

  it("a rejected copy_assignments shows its text and clears the copying state", async () => {
    const { ipc } = renderScreen({ copy_assignments: () => Promise.reject("Başka bir aktarım sürüyor") });
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(await screen.findByText("Taşıma hatası: Başka bir aktarım sürüyor")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId("start-transfer")).toHaveTextContent("3 Dosyayı Taşı"));
    expect(ipc.listenerCount("copy-progress")).toBe(0);
    expect(screen.getByRole("radiogroup", { name: "Aktarım türü" })).toBeInTheDocument();
  });

  it("the cancel button asks the host once and says it is cancelling", async () => {
    const { ipc, finish } = renderScreen();
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(screen.getByTestId("start-transfer")).toHaveTextContent("Taşımayı İptal Et"));
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(screen.getByTestId("start-transfer")).toHaveTextContent("İptal ediliyor...");
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(ipc.calls.filter((c) => c.cmd === "cancel_copy")).toHaveLength(1);
    await act(async () => finish([result({ total_files: 1, failed_files: 2, cancelled: true, errors: ["İptal edildi"] })]));
    expect(await screen.findByText("İptal edildi · 1 dosya taşındı, 2 dosya atlandı")).toBeInTheDocument();
  });

  it("a failed task comment is reported and the next one is still written", async () => {
    const SECOND = { id: "1002", title: "Lumen tanıtım", customerName: "Lumen", projectName: null, dueDate: null };
    const written: string[] = [];
    const fetch = (args: Record<string, unknown> | undefined) => {
      const url = String(args!.url);
      const input = args!.body ? JSON.parse(unb64(String(args!.body))).json : undefined;
      const reply = (status: number, json: unknown) => ({ status, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json })) });
      if (url.endsWith("/tasks/listShoots")) return reply(200, { items: [...SHOOTS, SECOND], total: 2 });
      if (url.endsWith("/tasks/addComment")) {
        written.push(input.taskId);
        return input.taskId === "1001" ? reply(500, { defined: false, code: "INTERNAL_SERVER_ERROR", status: 500, message: "x" }) : reply(200, { id: "c" });
      }
      return reply(200, null);
    };
    const { finish } = renderScreen({ "host:http.fetch": fetch });
    await chooseCardAndMark();
    fireEvent.click(screen.getByRole("button", { name: "Atama Ekle" }));
    const list = screen.getByTestId("file-list");
    fireEvent.click(list.querySelector('[data-file-row="0"]')!);
    fireEvent.click(list.querySelector('[data-file-row="0"]')!);
    fireEvent.change(screen.getAllByDisplayValue("Görev seçin...")[0]!, { target: { value: "1002" } });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(screen.getByTestId("start-transfer")).toHaveTextContent("İptal Et"));
    await act(async () => finish([result({ total_files: 3 }), result({ total_files: 1 })]));
    expect(await screen.findByText("Göreve yorum eklenemedi")).toBeInTheDocument();
    await waitFor(() => expect(written).toEqual(["1001", "1002"]));
  });

  it("on show: a changed card is listed again with the entries reset; a vanished card resets the screen", async () => {
    const { ipc, setActive } = renderScreen();
    await chooseCardAndMark();
    setActive(false);
    ipc.handlers.list_media_files = () => FILES.slice(0, 2);
    setActive(true);
    expect(await screen.findByText("Kart içeriği değişmiş — dosya listesi tazelendi, atamalar sıfırlandı")).toBeInTheDocument();
    await waitFor(() => expect(within(screen.getByTestId("file-list")).getAllByRole("button")).toHaveLength(2));
    expect(screen.getByTestId("start-transfer")).toHaveTextContent("Taşımayı Başlat");
    setActive(false);
    ipc.handlers.list_volumes = () => [];
    setActive(true);
    expect(await screen.findByText("Seçili disk artık bağlı değil, sayfa sıfırlandı")).toBeInTheDocument();
    expect(screen.getByText("Kamera kartı bağlı değil")).toBeInTheDocument();
  });

  it("the transfer comment names an unknown user as ?", async () => {
    const { comments, finish } = renderScreen({}, null);
    await chooseCardAndMark();
    fireEvent.click(screen.getByTestId("start-transfer"));
    await waitFor(() => expect(screen.getByTestId("start-transfer")).toHaveTextContent("İptal Et"));
    await act(async () => finish([result({ total_files: 3, bytes_transferred: 3000 })]));
    await waitFor(() => expect(comments).toHaveLength(1));
    expect(comments[0]!.comment.split("\n").at(-1)).toBe("Taşıyan: ?");
  });

  it("highlighting a task fills the first entry without a task", async () => {
    renderScreen();
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    await screen.findByTestId("file-list");
    fireEvent.click(screen.getByRole("button", { name: "Atama Ekle" }));
    const pickers = () => screen.getAllByRole("combobox").filter((s) => (s as HTMLSelectElement).options[0]?.text === "Görev seçin...");
    fireEvent.change(pickers()[0]!, { target: { value: "__custom" } });
    fireEvent.click(await screen.findByRole("button", { name: /Nova ürün çekimi/ }));
    expect(pickers().map((s) => (s as HTMLSelectElement).value)).toEqual(["__custom", "1001"]);
  });
});
