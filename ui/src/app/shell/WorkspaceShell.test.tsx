import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { renderWithProviders, testSession } from "@/test/render";
import { useWorkspaceNav } from "@/shared/navigation";
import { PAGES } from "../pages";
import { fakePlatform } from "@/test/fake-platform";
import { currentZoom, setZoom } from "./shell-keys";
import { MainContent } from "../MainContent";
import { WorkspaceShell } from "./WorkspaceShell";

const host = { "host:app.name": () => "Melvora", "host:app.version": () => "1.1.0" };

// Screens are lazy chunks; loading them first keeps the test about the shell, not the loader.
beforeAll(() => Promise.all(PAGES.map((p) => p.load())), 30_000);

describe("workspace shell", () => {
  it("mounts a screen when it is first shown, keeps it mounted when hidden, and leaves unopened ones out", async () => {
    const { container } = renderWithProviders(<WorkspaceShell />, { handlers: host });
    expect(await screen.findByRole("heading", { name: "Kontrol Paneli", level: 1 }, { timeout: 5000 })).toBeVisible();
    const panels = () => Array.from(container.querySelectorAll<HTMLElement>("[data-page]"));
    const filled = () => panels().filter((p) => p.childElementCount > 0).map((p) => p.dataset.page);
    // Briefings are for owners only.
    expect(panels().map((p) => p.dataset.page)).toStrictEqual(PAGES.filter((p) => !p.ownerOnly).map((p) => p.id));
    expect(filled()).toStrictEqual(["dashboard"]);
    fireEvent.click(screen.getByRole("button", { name: "Ayarlar" }));
    expect(await screen.findByRole("heading", { name: "Ayarlar", level: 1 })).toBeVisible();
    expect(screen.getByRole("heading", { name: "Kontrol Paneli", level: 1, hidden: true })).not.toBeVisible();
    expect(screen.getByRole("button", { name: "Ayarlar" })).toHaveAttribute("aria-current", "page");
    expect(filled()).toStrictEqual(["dashboard", "settings"]);
    // Back on the dashboard, the settings screen stays mounted (hidden) with its state.
    fireEvent.click(screen.getByRole("button", { name: "Kontrol Paneli" }));
    expect(await screen.findByRole("heading", { name: "Kontrol Paneli", level: 1 })).toBeVisible();
    expect(screen.getByRole("heading", { name: "Ayarlar", level: 1, hidden: true })).not.toBeVisible();
    expect(filled()).toStrictEqual(["dashboard", "settings"]);
  });

  it("owners see the briefings page", async () => {
    renderWithProviders(<WorkspaceShell />, { handlers: host, session: testSession({ isOwner: true }) });
    expect(await screen.findByRole("button", { name: "Brifingler" })).toBeInTheDocument();
  });

  it("menu://settings opens the settings page and openTask opens the tasks page", async () => {
    let nav: ReturnType<typeof useWorkspaceNav> | null = null;
    function Probe() {
      nav = useWorkspaceNav();
      return null;
    }
    const view = renderWithProviders(
      <>
        <WorkspaceShell />
        <Probe />
      </>,
      { handlers: host },
    );
    await waitFor(() => expect(view.ipc.listenerCount("menu://settings")).toBe(1));
    await act(async () => view.ipc.deliver("menu://settings"));
    expect(nav!.page).toBe("settings");
    act(() => nav!.openTask(42));
    expect([nav!.page, nav!.taskId]).toStrictEqual(["tasks", "42"]);
    act(() => nav!.closeTask());
    expect([nav!.page, nav!.taskId]).toStrictEqual(["tasks", null]);
  });

  it("lower entries show the unread counts, weather and the user's initials; the theme button cycles", async () => {
    const platform = fakePlatform({
      "notifications.unreadCount": { count: 4 },
      "whatsapp.unreadCount": { count: 0 },
      "weather.companyCurrent": { temperature: -0.4, weatherCode: 1000 },
    });
    const { container } = renderWithProviders(<WorkspaceShell />, { handlers: { ...host, ...platform.handlers } });
    expect(await screen.findByRole("button", { name: "Bildirimler (4)" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "WhatsApp" })).toBeInTheDocument();
    // Rounded, and never "-0".
    expect(await screen.findByRole("button", { name: "Hava Durumu 0°C" })).toBeInTheDocument();
    // Drawn from the attribute (a picture of the user, not part of the button's text).
    expect(screen.getByTestId("avatar-initials")).toHaveAttribute("data-initials", "AY");
    const nav = container.querySelector("nav")!;
    expect(nav.dataset.expanded).toBe("false");
    const theme = () => screen.getByRole("button", { name: /^Tema: / });
    expect(theme()).toHaveAccessibleName("Tema: Sistem");
    const seen: [string, boolean][] = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(theme());
      seen.push([theme().textContent!, document.documentElement.classList.contains("dark")]);
    }
    expect(seen).toStrictEqual([
      ["Tema: Aydınlık", false],
      ["Tema: Karanlık", true],
      ["Tema: Sistem", false],
    ]);
    expect(window.localStorage.getItem("theme")).toBe("system");
  });

  it("menu://toggle-sidebar pins the sidebar open and closes it again; hovering widens it", async () => {
    const view = renderWithProviders(<WorkspaceShell />, { handlers: host });
    const nav = view.container.querySelector("nav")!;
    await waitFor(() => expect(view.ipc.listenerCount("menu://toggle-sidebar")).toBe(1));
    await act(async () => view.ipc.deliver("menu://toggle-sidebar"));
    expect(nav.dataset.expanded).toBe("true");
    await act(async () => view.ipc.deliver("menu://toggle-sidebar"));
    expect(nav.dataset.expanded).toBe("false");
    fireEvent.mouseEnter(nav);
    expect(nav.dataset.expanded).toBe("true");
    fireEvent.mouseLeave(nav);
    expect(nav.dataset.expanded).toBe("false");
  });

  // A leave can be lost (a window theme change under the pointer): moving over the content, a
  // press on it and Escape close the widened sidebar all the same.
  it.each([
    ["a move over the content", (main: HTMLElement) => fireEvent.mouseMove(main)],
    ["a press on the content", (main: HTMLElement) => fireEvent.mouseDown(main)],
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
  ])("the widened sidebar closes on %s after the theme button, though no leave came", async (_name, close) => {
    const view = renderWithProviders(<WorkspaceShell />, { handlers: host });
    const nav = view.container.querySelector("nav")!;
    const main = view.container.querySelector("main")!;
    fireEvent.mouseEnter(nav);
    fireEvent.click(screen.getByRole("button", { name: /^Tema: / }));
    fireEvent.mouseMove(nav);
    expect(nav.dataset.expanded).toBe("true");
    close(main);
    expect(nav.dataset.expanded).toBe("false");
  });

  it("widening keeps every entry the same element, so a press landing as it widens is not lost", () => {
    const view = renderWithProviders(<WorkspaceShell />, { handlers: host });
    const nav = view.container.querySelector("nav")!;
    const before = [...nav.querySelectorAll("button")];
    fireEvent.mouseEnter(nav);
    expect(nav.dataset.expanded).toBe("true");
    const after = [...nav.querySelectorAll("button")];
    expect(after).toHaveLength(before.length);
    expect(after.every((b, i) => b === before[i])).toBe(true);
    // Pressed while wide, then narrow again: no tooltip left over.
    fireEvent.focus(screen.getByRole("button", { name: "Görevler" }));
    fireEvent.click(screen.getByRole("button", { name: "Görevler" }));
    fireEvent.mouseLeave(nav);
    expect(nav.dataset.expanded).toBe("false");
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("after Escape the sidebar stays narrow under the pointer until it has left and come back", () => {
    const view = renderWithProviders(<WorkspaceShell />, { handlers: host });
    const nav = view.container.querySelector("nav")!;
    fireEvent.mouseEnter(nav);
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.mouseMove(nav);
    expect(nav.dataset.expanded).toBe("false");
    fireEvent.mouseLeave(nav);
    fireEvent.mouseEnter(nav);
    expect(nav.dataset.expanded).toBe("true");
  });

  it("the sidebar's Görevler leads to the task list, also from an open task and on the tasks page itself", async () => {
    let nav: ReturnType<typeof useWorkspaceNav> | null = null;
    function Probe() {
      nav = useWorkspaceNav();
      return null;
    }
    renderWithProviders(
      <>
        <WorkspaceShell />
        <Probe />
      </>,
      { handlers: host },
    );
    act(() => nav!.openTask(42));
    act(() => nav!.go("dashboard"));
    fireEvent.click(screen.getByRole("button", { name: "Görevler" }));
    expect([nav!.page, nav!.taskId]).toStrictEqual(["tasks", null]);
    act(() => nav!.openTask(7));
    fireEvent.click(screen.getByRole("button", { name: "Görevler" }));
    expect([nav!.page, nav!.taskId]).toStrictEqual(["tasks", null]);
  });

  it("pressing the entry of the page on screen scrolls it back to its top; another page keeps its place", async () => {
    const view = renderWithProviders(<WorkspaceShell />, { handlers: host });
    await screen.findByRole("heading", { name: "Kontrol Paneli", level: 1 }, { timeout: 5000 });
    const panel = (id: string) => view.container.querySelector<HTMLElement>(`[data-page="${id}"]`)!;
    const scrolled: string[] = [];
    for (const id of ["dashboard", "settings"]) panel(id).scrollTo = () => void scrolled.push(id);
    fireEvent.click(screen.getByRole("button", { name: "Ayarlar" }));
    fireEvent.click(screen.getByRole("button", { name: "Kontrol Paneli" }));
    expect(scrolled).toStrictEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Kontrol Paneli" }));
    expect(scrolled).toStrictEqual(["dashboard"]);
  });

  it("Ctrl+, and Ctrl+\\ go out as menu events; Ctrl+= / Ctrl+- / Ctrl+0 zoom the page", async () => {
    setZoom(1);
    const view = renderWithProviders(<MainContent />, { handlers: host });
    await waitFor(() => expect(view.ipc.listenerCount("menu://settings")).toBe(1));
    fireEvent.keyDown(window, { key: ",", ctrlKey: true });
    fireEvent.keyDown(window, { key: "\\", ctrlKey: true });
    fireEvent.keyDown(window, { key: ",", ctrlKey: true, altKey: true });
    expect(view.ipc.emitted.map((e) => e.event).filter((e) => e.startsWith("menu://"))).toStrictEqual(["menu://settings", "menu://toggle-sidebar"]);
    expect(await screen.findByRole("heading", { name: "Ayarlar", level: 1 })).toBeVisible();
    for (let i = 0; i < 3; i++) fireEvent.keyDown(window, { key: "=", ctrlKey: true });
    fireEvent.keyDown(window, { key: "-", ctrlKey: true });
    expect(currentZoom()).toBe(1.2);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("1.2");
    fireEvent.keyDown(window, { key: "0", ctrlKey: true });
    expect(currentZoom()).toBe(1);
  });
});
