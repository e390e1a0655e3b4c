import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { waitForToastRemoval } from "@/test/toasts";
import { installFakeIpc } from "@/test/fake-ipc";
import { setSystemDark } from "@/test/media";
import { toast } from "@/components/ui/sonner";
import { PAGES } from "./pages";
import { ErrorBoundary } from "./ErrorBoundary";
import { mountUi } from "./roots";

const hostHandlers = (label = "main") => ({
  "host:app.name": () => "Melvora",
  "host:app.version": () => "1.1.0",
  "host:window.set_theme": () => null,
  "host:window.hide": () => null,
  get_settings: () => ({ user_name: "Ayşe Yılmaz" }),
  // A stored session; the profile read fails (no server here), so the stored identity is used.
  // Only the main window is signed in here; the popup's signed-out state is tested below.
  get_auth_token: () => (label === "main" ? "stored-token" : null),
});

// The workspace's screens are lazy chunks; load them once up front.
beforeAll(() => Promise.all(PAGES.map((p) => p.load())), 30_000);

let mounted: Root | null = null;
afterEach(() => {
  act(() => mounted?.unmount());
  mounted = null;
  document.body.innerHTML = "";
});

async function mount(label: string) {
  const ipc = installFakeIpc({ label, handlers: hostHandlers(label) });
  const container = document.createElement("div");
  document.body.appendChild(container);
  await act(async () => {
    mounted = mountUi(container, { windowLabel: label, platform: "linux" });
  });
  return ipc;
}

afterAll(waitForToastRemoval);

describe("root by window label", () => {
  it("the main window gets the main-window class and the workspace with the host's name and version", async () => {
    await mount("main");
    const root = document.documentElement;
    expect(root).toHaveClass("platform-linux", "main-window");
    expect(await screen.findByRole("heading", { name: "Melvora" }, { timeout: 10_000 })).toBeInTheDocument();
    expect(screen.getByText(/v1\.1\.0/)).toBeInTheDocument();
  });

  it("the notifications window never mounts the workspace", async () => {
    const ipc = await mount("notifications");
    // No stored token in this fake: the window asks for a sign-in instead of the list.
    expect(await screen.findByText("Oturum açmanız gerekiyor")).toBeInTheDocument();
    expect(document.documentElement).toHaveClass("platform-linux");
    expect(document.documentElement).not.toHaveClass("main-window");
    expect(screen.queryByText("Çalışma alanı hazırlanıyor.")).toBeNull();
    expect(ipc.calls.map((c) => c.cmd)).not.toContain("host:app.name");
  });

  it("the notifications window hides itself on Escape", async () => {
    const ipc = await mount("notifications");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(ipc.calls.map((c) => c.cmd)).toContain("host:window.hide");
  });

  it("app-resumed refetches the reads on screen", async () => {
    const ipc = await mount("main");
    await screen.findByRole("heading", { name: "Melvora" }, { timeout: 10_000 });
    const versionReads = () => ipc.calls.filter((c) => c.cmd === "host:app.version").length;
    expect(versionReads()).toBe(1);
    await act(async () => ipc.deliver("app-resumed", null));
    await waitFor(() => expect(versionReads()).toBe(2));
  });

  it("the theme follows the desktop while set to system and tells the window and the tray", async () => {
    const ipc = await mount("main");
    expect(ipc.calls).toContainEqual({ cmd: "host:window.set_theme", args: { theme: null } });
    expect(ipc.emitted).toContainEqual({ event: "theme-changed", payload: { dark: false } });
    await act(async () => setSystemDark(true));
    expect(document.documentElement).toHaveClass("dark");
    expect(document.documentElement.style.colorScheme).toBe("dark");
    expect(ipc.emitted.at(-1)).toStrictEqual({ event: "theme-changed", payload: { dark: true } });
  });

  it("a host emit that throws synchronously does not escape the theme code", async () => {
    const ipc = installFakeIpc({ label: "main", handlers: hostHandlers() });
    ipc.emit = () => {
      throw new Error("emit failed");
    };
    const container = document.createElement("div");
    document.body.appendChild(container);
    await act(async () => {
      mounted = mountUi(container, { windowLabel: "main", platform: "linux" });
    });
    await act(async () => setSystemDark(true));
    expect(document.documentElement).toHaveClass("dark");
    expect(ipc.calls.filter((c) => c.cmd === "host:window.set_theme")).not.toHaveLength(0);
  });

  it("the main window has a toast area at the bottom right in the resolved theme; a toast id replaces its slot", async () => {
    await mount("main");
    await act(async () => {
      toast("İlk", { id: "update" });
    });
    await screen.findByText("İlk");
    await act(async () => {
      toast("İkinci", { id: "update" });
    });
    await screen.findByText("İkinci");
    expect(screen.queryByText("İlk")).toBeNull();
    const area = document.querySelector("[data-sonner-toaster]")!;
    expect([area.getAttribute("data-x-position"), area.getAttribute("data-y-position")]).toStrictEqual(["right", "bottom"]);
    expect(area.getAttribute("data-sonner-theme")).toBe("light");
    await act(async () => setSystemDark(true));
    expect(area.getAttribute("data-sonner-theme")).toBe("dark");
    act(() => toast.dismiss());
  });

  it("a stored dark theme asks the window for dark", async () => {
    window.localStorage.setItem("theme", "dark");
    const ipc = await mount("main");
    expect(ipc.calls).toContainEqual({ cmd: "host:window.set_theme", args: { theme: "dark" } });
    expect(document.documentElement).toHaveClass("dark");
  });
});

describe("error boundary", () => {
  it("shows the Turkish recovery screen and renders the screen again on retry", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    function Screen() {
      if (broken) throw new Error("render failed");
      return <p>Ekran geri geldi</p>;
    }
    render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Bir Hata Oluştu" })).toBeInTheDocument();
    expect(screen.getByText("Uygulama beklenmeyen bir hatayla karşılaştı. Lütfen tekrar deneyin.")).toBeInTheDocument();
    expect(logged.mock.calls.some((args) => args[0] === "[DESKTOP ERROR]")).toBe(true);
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Tekrar Dene" }));
    expect(screen.getByText("Ekran geri geldi")).toBeInTheDocument();
  });
});
