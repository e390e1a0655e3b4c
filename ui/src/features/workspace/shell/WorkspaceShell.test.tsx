import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { renderWithProviders, testSession, TEST_USER } from "../../../test/render";
import { useWorkspaceNav } from "./navigation";
import { PAGES } from "./pages";
import { WorkspaceShell } from "./WorkspaceShell";

const host = { "host:app.name": () => "Melvora", "host:app.version": () => "1.1.0" };

// Screens are lazy chunks; loading them first keeps the test about the shell, not the loader.
beforeAll(() => Promise.all(PAGES.map((p) => p.load())), 30_000);

describe("workspace shell", () => {
  it("mounts every screen once, shows only the current one, and keeps hidden ones mounted", async () => {
    const { container } = renderWithProviders(<WorkspaceShell />, { handlers: host });
    expect(await screen.findByRole("heading", { name: "Kontrol Paneli", level: 1 }, { timeout: 5000 })).toBeVisible();
    const panels = () => Array.from(container.querySelectorAll<HTMLElement>("[data-page]"));
    // Briefings are for owners only.
    expect(panels().map((p) => p.dataset.page)).toStrictEqual(PAGES.filter((p) => !p.ownerOnly).map((p) => p.id));
    fireEvent.click(screen.getByRole("button", { name: "Ayarlar" }));
    expect(await screen.findByRole("heading", { name: "Ayarlar", level: 1 })).toBeVisible();
    expect(screen.getByRole("heading", { name: "Kontrol Paneli", level: 1, hidden: true })).not.toBeVisible();
    expect(screen.getByRole("button", { name: "Ayarlar" })).toHaveAttribute("aria-current", "page");
  });

  it("owners see the briefings page", async () => {
    renderWithProviders(<WorkspaceShell />, { handlers: host, session: testSession({ user: { ...TEST_USER, isOwner: true } }) });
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
});
