import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import type { DeliveryCheck } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import SettingsScreen from "@/features/workspace/settings";
import { checkSummary } from "./DeliveryVerifyButton";
import { PROOF_STORAGE_KEY, proofEnabled } from "./proof";

const FOLDER = "/srv/teslim/240309 Nova - A7S";
const check = (p: Partial<DeliveryCheck>): DeliveryCheck => ({
  success: false, cancelled: false, folder: FOLDER, verified_files: 0, missing_files: [], changed_files: [], new_files: [],
  errors: [], generation_path: "", report_path: "", ...p,
});

describe("delivery check summary", () => {
  it.each<[Partial<DeliveryCheck>, string, string]>([
    [{ success: true, verified_files: 12 }, "success", "Teslimat doğrulandı · 12 dosya sağlam"],
    [{ cancelled: true }, "warning", "Doğrulama iptal edildi"],
    [{ changed_files: ["C0001.MP4"], missing_files: ["a", "b"] }, "error", "Teslimatta sorun var: 1 dosya değişmiş, 2 dosya eksik"],
    [{ new_files: ["x.txt"] }, "warning", "Teslimatta sorun var: 1 yeni dosya"],
    [{ errors: ["Nesil dosyası değişmiş: 0001_x.mhl"] }, "warning", "Teslimat doğrulanamadı"],
  ])("%j is a %s: %s", (c, kind, title) => {
    const s = checkSummary(check(c));
    expect(s.kind).toBe(kind);
    expect(s.title).toBe(title);
  });
});

describe("delivery settings", () => {
  afterEach(() => window.localStorage.removeItem(PROOF_STORAGE_KEY));

  it("proof is on by default and the switch turns it off", async () => {
    renderWithProviders(<><SettingsScreen /><Toaster /></>, {
      handlers: { "host:app.name": () => "Melvora", "host:app.version": () => "1.1.0", global_shortcut_status: () => ({ accelerator: "", state: "unsupported" }) },
      session: testSession(),
    });
    const sw = screen.getByRole("switch", { name: "Aktarım kanıtı (ASC MHL) ve rapor" });
    expect(sw).toHaveAttribute("aria-checked", "true");
    fireEvent.click(sw);
    await waitFor(() => expect(sw).toHaveAttribute("aria-checked", "false"));
    expect(proofEnabled()).toBe(false);
  });

  it("'Teslimatı Doğrula' checks the picked folder with progress and opens its report", async () => {
    let answer!: (c: DeliveryCheck) => void;
    const view = renderWithProviders(<><SettingsScreen /><Toaster /></>, {
      handlers: {
        "host:app.name": () => "Melvora",
        "host:app.version": () => "1.1.0",
        global_shortcut_status: () => ({ accelerator: "", state: "unsupported" }),
        "host:dialog.open": () => FOLDER,
        verify_delivery: () => new Promise<DeliveryCheck>((r) => (answer = r)),
        cancel_verify_delivery: () => null,
        open_transfer_report: () => null,
      },
      session: testSession(),
    });
    fireEvent.click(screen.getByRole("button", { name: "Teslimatı Doğrula" }));
    await waitFor(() => expect(view.ipc.calls.find((c) => c.cmd === "verify_delivery")?.args).toEqual({ path: FOLDER }));
    expect(view.ipc.calls.find((c) => c.cmd === "host:dialog.open")?.args).toStrictEqual({ directory: true, title: "Doğrulanacak Teslimat Klasörü" });
    await waitFor(() => expect(view.ipc.listenerCount("delivery-verify-progress")).toBe(1));
    act(() => view.ipc.deliver("delivery-verify-progress", { file_index: 1, total_files: 4, file_name: "C0002.MP4", bytes_done: 5, total_bytes: 10, percent: 50, done: false }));
    expect(await screen.findByText("Teslimat doğrulanıyor… %50")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "İptal" }));
    await waitFor(() => expect(view.ipc.calls.some((c) => c.cmd === "cancel_verify_delivery")).toBe(true));
    const report = `${FOLDER}/Dogrulama_Raporu_2026-12-17_160000Z.html`;
    await act(async () => answer(check({ success: true, verified_files: 4, report_path: report })));
    expect(await screen.findByText("Teslimat doğrulandı · 4 dosya sağlam")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Raporu Aç" }));
    await waitFor(() => expect(view.ipc.calls.find((c) => c.cmd === "open_transfer_report")?.args).toEqual({ path: report }));
    expect(view.ipc.listenerCount("delivery-verify-progress")).toBe(0);
  });
});
