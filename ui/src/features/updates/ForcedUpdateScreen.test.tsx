import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ForcedUpdateScreen } from "./ForcedUpdateScreen";
import type { ProgressState } from "./rules/progress";

const decision = {
  current: "1.1.0",
  policy: { version: "1.3.0", minVersion: "1.2.0", releaseNotes: "Birinci satır\nİkinci satır", forceUpdate: true },
  needsUpdate: true,
  force: true,
};

function controllableInstall() {
  let report!: (p: ProgressState) => void;
  let finish!: (error?: unknown) => void;
  const install = (onProgress: (p: ProgressState) => void) =>
    new Promise<void>((resolve, reject) => {
      report = onProgress;
      finish = (error) => (error === undefined ? resolve() : reject(error));
    });
  return { install, report: (p: ProgressState) => act(() => report(p)), finish: (e?: unknown) => act(async () => finish(e)) };
}

describe("ForcedUpdateScreen", () => {
  it("shows the versions and the notes with their line breaks", () => {
    render(<ForcedUpdateScreen decision={decision} />);
    expect(screen.getByRole("heading", { name: "Güncelleme Gerekli" })).toBeInTheDocument();
    expect(screen.getByText(/uygulamasını kullanmaya devam etmek için güncellemeniz gerekiyor\.$/)).toBeInTheDocument();
    expect(screen.getByText("Mevcut").nextElementSibling).toHaveTextContent("1.1.0");
    expect(screen.getByText("Gerekli").nextElementSibling).toHaveTextContent("1.2.0+");
    expect(screen.getByText("Yenilikler")).toBeInTheDocument();
    expect(screen.getByText(/Birinci satır/)).toHaveClass("whitespace-pre-line");
    expect(screen.getByRole("button", { name: "Güncelle ve Yeniden Başlat" })).toBeEnabled();
  });

  it("shows progress while installing and offers a retry after a failure", async () => {
    const user = userEvent.setup();
    const c = controllableInstall();
    render(<ForcedUpdateScreen decision={decision} install={c.install} />);
    await user.click(screen.getByRole("button", { name: "Güncelle ve Yeniden Başlat" }));

    expect(screen.getByRole("button", { name: "Yükleniyor..." })).toBeDisabled();
    expect(screen.getByText("İndiriliyor...")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();

    c.report({ total: 200, received: 50, progress: 25 });
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
    expect(screen.getByText("İndiriliyor %25")).toBeInTheDocument();
    c.report({ total: 200, received: 200, progress: 100 });
    expect(screen.getByText("Kuruluyor...")).toBeInTheDocument();

    await c.finish("Güncelleme paketi doğrulanamadı: paket değiştirilmiş ya da bozuk");
    expect(screen.getByRole("alert")).toHaveTextContent("Güncelleme paketi doğrulanamadı: paket değiştirilmiş ya da bozuk");
    const retry = screen.getByRole("button", { name: "Tekrar Dene" });
    expect(retry).toBeEnabled();
    await user.click(retry);
    expect(screen.getByRole("button", { name: "Yükleniyor..." })).toBeDisabled();
  });

  it("announces the restart once the install has finished", async () => {
    const user = userEvent.setup();
    const c = controllableInstall();
    render(<ForcedUpdateScreen decision={decision} install={c.install} />);
    await user.click(screen.getByRole("button", { name: "Güncelle ve Yeniden Başlat" }));
    await c.finish();
    expect(screen.getByText("Güncelleme kuruldu, yeniden başlatılıyor...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Yükleniyor..." })).toBeDisabled();
  });

  it("offers to cancel while downloading, and only then", async () => {
    const user = userEvent.setup();
    const c = controllableInstall();
    const cancel = vi.fn(async () => true);
    render(<ForcedUpdateScreen decision={decision} install={c.install} cancel={cancel} />);
    expect(screen.queryByRole("button", { name: "İptal" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Güncelle ve Yeniden Başlat" }));
    c.report({ total: 200, received: 50, progress: 25 });
    await user.click(screen.getByRole("button", { name: "İptal" }));
    expect(cancel).toHaveBeenCalledTimes(1);
    c.report({ total: 200, received: 200, progress: 100 });
    expect(screen.queryByRole("button", { name: "İptal" })).toBeNull();

    await c.finish("Güncelleme indirmesi iptal edildi");
    expect(screen.getByRole("alert")).toHaveTextContent("Güncelleme indirmesi iptal edildi");
    expect(screen.getByRole("button", { name: "Tekrar Dene" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "İptal" })).toBeNull();
  });
});
