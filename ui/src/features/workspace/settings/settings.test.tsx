import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import type { GlobalShortcutStatus } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import SettingsScreen from "./SettingsScreen";
import { acceleratorDisplay, saveErrorText, shortcutView } from "./settings-rules";
import { BACKUP_FOLDER_STORAGE_KEY } from "@/features/ingest";

const host = (extra: Record<string, (a: Record<string, unknown> | undefined) => unknown> = {}) => ({
  "host:app.name": () => "Melvora",
  "host:app.version": () => "1.1.0",
  global_shortcut_status: (): GlobalShortcutStatus => ({ accelerator: "CmdOrCtrl+Shift+A", state: "active" }),
  ...extra,
});

const renderSettings = (handlers = host(), session = testSession()) =>
  renderWithProviders(
    <>
      <SettingsScreen />
      <Toaster />
    </>,
    { handlers, session },
  );

describe("settings rules", () => {
  it.each([
    ["CmdOrCtrl+Shift+A", "Ctrl+Shift+A"],
    ["Shift+Control+A", "Ctrl+Shift+A"],
    ["Alt+Shift+CmdOrCtrl+K", "Ctrl+Alt+Shift+K"],
    ["Ctrl+F5", "Ctrl+F5"],
  ])("accelerator %s shows as %s", (accel, shown) => {
    expect(acceleratorDisplay(accel)).toBe(shown);
  });

  it.each<[GlobalShortcutStatus["state"], string]>([
    ["active", "Ctrl+Shift+A"],
    ["unsupported", "Desteklenmiyor"],
    ["unavailable", "Kullanılamıyor"],
  ])("shortcut state %s shows %s with an explanation", (state, value) => {
    const view = shortcutView({ accelerator: "CmdOrCtrl+Shift+A", state });
    expect(view.value).toBe(value);
    expect(view.explanation.length).toBeGreaterThan(10);
  });

  it.each([
    ["Ayarlar kaydedilemedi: Permission denied", "Ayarlar kaydedilemedi: Permission denied"],
    [new Error("disk dolu"), "disk dolu"],
    [undefined, "Bilinmeyen hata"],
    ["", "Bilinmeyen hata"],
  ])("save failure %j reads %j", (error, text) => {
    expect(saveErrorText(error)).toBe(text);
  });
});

describe("settings screen", () => {
  it("the base folder comes from the native picker titled 'Ana Klasör Seçin' and is saved", async () => {
    const view = renderSettings(host({ "host:dialog.open": () => "/srv/medya" }));
    expect(await screen.findByTestId("shortcut-state")).toHaveTextContent("Ctrl+Shift+A");
    fireEvent.click(screen.getByRole("button", { name: "Değiştir" }));
    expect(await screen.findByText("Ana klasör ayarlandı")).toBeInTheDocument();
    expect(view.ipc.calls.find((c) => c.cmd === "host:dialog.open")?.args).toStrictEqual({ directory: true, title: "Ana Klasör Seçin" });
    expect((view.session as ReturnType<typeof testSession>).saved).toStrictEqual([{ base_folder: "/srv/medya" }]);
  });

  it("a cancelled picker saves nothing; a failed picker says 'Klasör seçilemedi'", async () => {
    const session = testSession();
    let answer: () => unknown = () => null;
    renderSettings(host({ "host:dialog.open": () => answer() }), session);
    fireEvent.click(screen.getByRole("button", { name: "Değiştir" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Değiştir" })).toBeEnabled());
    answer = () => {
      throw "no display";
    };
    fireEvent.click(screen.getByRole("button", { name: "Değiştir" }));
    expect(await screen.findByText("Klasör seçilemedi")).toBeInTheDocument();
    expect(session.saved).toStrictEqual([]);
  });

  it("switches save with their confirmations; a failed save shows the host's text", async () => {
    const session = testSession();
    renderSettings(host(), session);
    fireEvent.click(screen.getByRole("switch", { name: "Çift Doğrulama" }));
    expect(await screen.findByText("Çift doğrulama açıldı")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("switch", { name: "Otomatik Başlat" }));
    expect(await screen.findByText("Otomatik başlatma etkinleştirildi")).toBeInTheDocument();
    expect(session.saved).toStrictEqual([{ verify_source: true }, { auto_start: true }]);
    session.updateSettings = async () => {
      throw "Ayarlar kaydedilemedi: Read-only file system";
    };
    fireEvent.click(screen.getByRole("switch", { name: "Otomatik Başlat" }));
    expect(await screen.findByText("Ayar kaydedilemedi")).toBeInTheDocument();
    expect(screen.getByText("Ayarlar kaydedilemedi: Read-only file system")).toBeInTheDocument();
  });

  it("shows the account, the version and 'Kullanılamıyor' when the shortcut could not be registered", async () => {
    renderSettings(host({ global_shortcut_status: () => ({ accelerator: "CmdOrCtrl+Shift+A", state: "unavailable" }) }));
    expect(await screen.findByTestId("shortcut-state")).toHaveTextContent("Kullanılamıyor");
    expect(screen.getByText("Ayşe Yılmaz")).toBeInTheDocument();
    expect(screen.getByText("ayse@ajans.example")).toBeInTheDocument();
    expect(await screen.findByTestId("settings-version")).toHaveTextContent("1.1.0");
    expect(screen.getByTestId("base-folder")).toHaveTextContent("Seçilmedi");
  });

  it("offers the theme: each choice applies at once and is kept", async () => {
    renderSettings(host({ global_shortcut_status: () => ({ accelerator: "", state: "unsupported" }) }));
    const group = await screen.findByRole("radiogroup", { name: "Tema" });
    expect(screen.getByRole("radio", { name: "Sistem" })).toHaveAttribute("aria-checked", "true");
    fireEvent.click(screen.getByRole("radio", { name: "Karanlık" }));
    expect(screen.getByRole("radio", { name: "Karanlık" })).toHaveAttribute("aria-checked", "true");
    expect(document.documentElement).toHaveClass("dark");
    expect(window.localStorage.getItem("theme")).toBe("dark");
    fireEvent.click(screen.getByRole("radio", { name: "Aydınlık" }));
    expect(document.documentElement).not.toHaveClass("dark");
    expect(window.localStorage.getItem("theme")).toBe("light");
    expect(group.querySelectorAll('[role="radio"]')).toHaveLength(3);
  });

  it("the backup folder comes from its own picker, refuses the base folder's inside, is kept and can be cleared", async () => {
    let picked = "/srv/medya/yedek";
    const view = renderSettings(
      host({ "host:dialog.open": () => picked }),
      testSession({ settings: { ...testSession().settings, base_folder: "/srv/medya" } }),
    );
    try {
      expect(screen.getByTestId("backup-folder")).toHaveTextContent("Seçilmedi");
      fireEvent.click(screen.getByRole("button", { name: "Yedek klasör seç" }));
      expect(await screen.findByText("Yedek klasör ana klasörün içinde olamaz")).toBeInTheDocument();
      expect(view.ipc.calls.find((c) => c.cmd === "host:dialog.open")?.args).toStrictEqual({ directory: true, title: "Yedek Klasör Seçin" });
      expect(window.localStorage.getItem(BACKUP_FOLDER_STORAGE_KEY)).toBeNull();

      picked = "/media/u/YEDEK/Arsiv";
      fireEvent.click(screen.getByRole("button", { name: "Yedek klasör seç" }));
      expect(await screen.findByText("Yedek klasör ayarlandı")).toBeInTheDocument();
      expect(screen.getByTestId("backup-folder")).toHaveTextContent("/media/u/YEDEK/Arsiv");
      expect(window.localStorage.getItem(BACKUP_FOLDER_STORAGE_KEY)).toBe("/media/u/YEDEK/Arsiv");
      expect((view.session as ReturnType<typeof testSession>).saved).toStrictEqual([]);

      fireEvent.click(screen.getByRole("button", { name: "Yedek klasörü kaldır" }));
      expect(await screen.findByText("Yedek klasör kaldırıldı")).toBeInTheDocument();
      expect(screen.getByTestId("backup-folder")).toHaveTextContent("Seçilmedi");
      expect(window.localStorage.getItem(BACKUP_FOLDER_STORAGE_KEY)).toBeNull();
    } finally {
      window.localStorage.removeItem(BACKUP_FOLDER_STORAGE_KEY);
    }
  });
});
