// The media transfer screen as a newcomer meets it, and the "Aktarımı Tamamla" shortcut that
// marks a shoot transferred without a transfer.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import type { CopyResult, MediaFile, Volume } from "@/lib/desktop/types";
import { DEFAULT_SETTINGS } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import { useWorkspaceNav } from "@/shared/navigation";
import IngestScreen from "./IngestScreen";

const CARD: Volume = { name: "A7S", label: "A7S", path: "/media/u/A7S", is_removable: true };
const ROOT = { path: "/media/u/A7S/DCIM/100MSDCF", camera_type: "Sony (DCIM)", file_count: 2, total_size: 2000 };
const FILES: MediaFile[] = [0, 1].map((i) => ({
  name: `DSC0${i}.JPG`,
  path: `${ROOT.path}/DSC0${i}.JPG`,
  size: 1000,
  modified_at: 1_710_000_000 + i * 60,
  kind: "photo",
}));
const SHOOTS = [
  { id: "1001", title: "Nova ürün çekimi", customerName: "Nova", projectName: null, dueDate: null },
  { id: "1002", title: "Mavi kafe çekimi", customerName: "Mavi", projectName: null, dueDate: null },
];
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const unb64 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

function Page() {
  const { page } = useWorkspaceNav();
  return <output data-testid="page">{page}</output>;
}

function renderScreen(opts: { baseFolder?: string; volumes?: Volume[]; dialog?: () => unknown } = {}) {
  const statusChanges: unknown[] = [];
  const platform = (args: Record<string, unknown> | undefined) => {
    const url = String(args!.url);
    const input = args!.body ? JSON.parse(unb64(String(args!.body))).json : undefined;
    let json: unknown = { id: "c1" };
    if (url.endsWith("/tasks/listShoots")) json = { items: SHOOTS, total: SHOOTS.length };
    if (url.endsWith("/tasks/updateStatus")) statusChanges.push(input);
    return { status: 200, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json })) };
  };
  const r = renderWithProviders(
    <>
      <IngestScreen />
      <Page />
      <Toaster />
    </>,
    {
      page: "media",
      session: testSession({ settings: { ...DEFAULT_SETTINGS, base_folder: opts.baseFolder ?? "/home/u/Medya", user_name: "Burak" } }),
      handlers: {
        "host:http.fetch": platform,
        list_volumes: () => opts.volumes ?? [CARD],
        detect_media_roots: () => [ROOT],
        list_media_files: () => FILES,
        get_available_disk_space: () => 10_000_000,
        "host:dialog.message": opts.dialog ?? (() => true),
        copy_assignments: (): CopyResult[] => [
          {
            success: true, total_files: 2, failed_files: 0, errors: [], total_bytes: 2000, bytes_transferred: 2000, cancelled: false,
            dest_path: "/home/u/Medya/Nova/x", renamed_files: [], skipped_files: [], source_retained_files: [], sidecar_failed: [],
          },
        ],
        open_folder_in_finder: () => null,
        generate_thumbnail: () => null,
        video_duration: () => null,
      },
    },
  );
  return { ...r, statusChanges };
}

const markButton = async (title: string) => {
  const row = (await screen.findByText(title)).closest("li")!;
  return within(row).getByRole("button", { name: "Aktarımı Tamamla" });
};

describe("media transfer screen guidance", () => {
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  });
  afterEach(() => vi.restoreAllMocks());

  it("asks, naming the task, before marking a shoot that no transfer of this run covered; declining changes nothing", async () => {
    let answer = false;
    const { ipc, statusChanges } = renderScreen({ dialog: () => answer });
    fireEvent.click(await markButton("Mavi kafe çekimi"));
    await waitFor(() => expect(ipc.calls.some((c) => c.cmd === "host:dialog.message")).toBe(true));
    expect(ipc.calls.find((c) => c.cmd === "host:dialog.message")!.args!.message).toContain('"Mavi kafe çekimi" aktarılmış olarak işaretlensin mi?');
    await act(async () => undefined);
    expect(statusChanges).toEqual([]);

    answer = true;
    fireEvent.click(await markButton("Mavi kafe çekimi"));
    await waitFor(() => expect(statusChanges).toEqual([{ id: "1002", status: "transferred" }]));
  });

  it("marks without a question a shoot that a transfer of this run covered", async () => {
    const { ipc, statusChanges } = renderScreen();
    fireEvent.change(await screen.findByLabelText("Kaynak disk"), { target: { value: CARD.path } });
    const list = await screen.findByTestId("file-list");
    await waitFor(() => expect(within(list).getAllByRole("button")).toHaveLength(2));
    fireEvent.click(list.querySelector('[data-file-row="0"]')!);
    fireEvent.click(list.querySelector('[data-file-row="1"]')!);
    fireEvent.change(screen.getByDisplayValue("Görev seçin..."), { target: { value: "1001" } });
    fireEvent.click(screen.getByTestId("start-transfer"));
    expect(await screen.findByText("2 dosya taşındı (2 KB)")).toBeInTheDocument();
    const questions = () => ipc.calls.filter((c) => c.cmd === "host:dialog.message").length;
    const before = questions(); // the transfer's own confirmation
    fireEvent.click(await markButton("Nova ürün çekimi"));
    await waitFor(() => expect(statusChanges).toEqual([{ id: "1001", status: "transferred" }]));
    expect(questions()).toBe(before);
  });

  it("has a heading, says what to do with no card and no base folder, and leads to the settings", async () => {
    renderScreen({ baseFolder: "", volumes: [] });
    expect(screen.getByRole("heading", { level: 1, name: "Medya Aktarımı" })).toBeVisible();
    const empty = await screen.findByTestId("ingest-empty");
    expect(empty).toHaveTextContent("Kamera kartı bağlı değil");
    expect(empty).not.toHaveTextContent("yukarıdan bir disk seçin");
    fireEvent.click(within(empty).getByRole("button", { name: "Ana Klasörü Ayarlardan Seçin" }));
    expect(screen.getByTestId("page")).toHaveTextContent("settings");
  });

  it("explains move and copy beside the switch", async () => {
    renderScreen();
    const group = await screen.findByRole("radiogroup", { name: "Aktarım türü" });
    expect(group).toHaveAccessibleDescription(/karttan silinir/);
    fireEvent.click(within(group).getByRole("radio", { name: "Kopyala" }));
    expect(group).toHaveAccessibleDescription(/kartta da kalır/);
  });
});
