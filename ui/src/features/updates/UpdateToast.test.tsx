import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster, toast } from "sonner";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { waitForToastRemoval } from "@/test/toasts";
import type { ProgressState } from "./rules/progress";
import { INSTALLED_TEXT, showUpdateToast } from "./UpdateToast";

const policy = { version: "1.2.0", minVersion: "1.0.0", releaseNotes: "", forceUpdate: false };

function renderToasts() {
  return render(<Toaster closeButton />);
}

beforeAll(() => {
  // jsdom has no pointer capture; sonner asks for it on every press.
  Element.prototype.setPointerCapture ??= () => {};
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
});

afterEach(() => {
  act(() => toast.dismiss());
});

afterAll(waitForToastRemoval);

describe("update toast", () => {
  it("offers the version with the default description; Atla skips without dismissing twice", async () => {
    const user = userEvent.setup();
    renderToasts();
    const handlers = { onSkip: vi.fn(), onDismiss: vi.fn() };
    act(() => showUpdateToast(policy, handlers));
    expect(await screen.findByText("v1.2.0 mevcut")).toBeInTheDocument();
    expect(screen.getByText("Yeni bir güncelleme yayımlandı")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Atla" }));
    expect(handlers.onSkip).toHaveBeenCalledTimes(1);
    expect(handlers.onDismiss).not.toHaveBeenCalled();
  });

  it("closing it otherwise counts as dismissing", async () => {
    const user = userEvent.setup();
    renderToasts();
    const handlers = { onSkip: vi.fn(), onDismiss: vi.fn() };
    act(() => showUpdateToast({ ...policy, releaseNotes: "Hızlı aktarım" }, handlers));
    expect(await screen.findByText("Hızlı aktarım")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /close/i }));
    expect(handlers.onDismiss).toHaveBeenCalledTimes(1);
    expect(handlers.onSkip).not.toHaveBeenCalled();
  });

  it("Güncelle installs in the same slot with progress texts", async () => {
    const user = userEvent.setup();
    renderToasts();
    let report!: (p: ProgressState) => void;
    let finish!: (error?: unknown) => void;
    const install = (onProgress: (p: ProgressState) => void) =>
      new Promise<void>((resolve, reject) => {
        report = onProgress;
        finish = (e) => (e === undefined ? resolve() : reject(e));
      });
    const handlers = { onSkip: vi.fn(), onDismiss: vi.fn() };
    act(() => showUpdateToast(policy, handlers, install));
    await user.click(await screen.findByRole("button", { name: "Güncelle" }));
    expect(await screen.findByText("Güncelleme hazırlanıyor...")).toBeInTheDocument();
    // The loading toast replaces the offer: no second install, no skipping mid-install.
    expect(screen.queryByRole("button", { name: "Güncelle" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Atla" })).toBeNull();
    act(() => report({ total: 0, received: 0, progress: undefined }));
    expect(await screen.findByText("İndiriliyor...")).toBeInTheDocument();
    act(() => report({ total: 100, received: 42, progress: 42 }));
    expect(await screen.findByText("İndiriliyor %42")).toBeInTheDocument();
    act(() => report({ total: 100, received: 100, progress: 100 }));
    expect(await screen.findByText("Kuruluyor...")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Güncelle" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Atla" })).toBeNull();
    await act(async () => finish("Güncelleme kurulmadı: yönetici izni verilmedi"));
    expect(await screen.findByText("v1.2.0 güncellemesi başarısız")).toBeInTheDocument();
    expect(screen.getByText("Güncelleme kurulmadı: yönetici izni verilmedi")).toBeInTheDocument();
    expect(handlers.onDismiss).not.toHaveBeenCalled();
  });

  it("a finished install announces the restart", async () => {
    const user = userEvent.setup();
    renderToasts();
    act(() => showUpdateToast(policy, { onSkip: vi.fn(), onDismiss: vi.fn() }, async () => {}));
    await user.click(await screen.findByRole("button", { name: "Güncelle" }));
    expect(await screen.findByText(INSTALLED_TEXT)).toBeInTheDocument();
  });
});
