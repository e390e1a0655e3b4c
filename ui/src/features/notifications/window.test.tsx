import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getApiToken } from "@/lib/api/client";
import { renderWithProviders, testQueryClient, testSession } from "@/test/render";
import type { ActiveTimer, NotificationList } from "./api/procedures";
import { useWorkspaceNav } from "@/shared/navigation";
import { routeLink } from "@/shared/link-routing";
import NotificationsScreen from "./NotificationsScreen";
import { NotificationsRoot } from "./NotificationsRoot";
import { emitted, installFakePlatform, ORIGIN, type Procedure } from "./test-platform";

const list = (unreadCount: number): NotificationList => ({
  items: [
    {
      id: "ntf_7",
      userId: "u",
      type: "task_assigned",
      title: "Yeni görev atandı",
      message: "Nova lansman afişi size atandı.",
      link: "/dashboard/tasks/7",
      isRead: unreadCount === 0,
      readAt: null,
      createdAt: new Date(),
    },
  ],
  unreadCount,
});

const running = (startedAt: Date): ActiveTimer => ({
  id: "log_3",
  taskId: 7,
  taskTitle: "Nova lansman afişi",
  startedAt,
  estimatedMinutes: 60,
  totalMinutes: 0,
});

function renderWindow(token: string | null, procedures: Record<string, Procedure> = {}) {
  const platform = installFakePlatform(
    {
      "notifications.listWithUnread": () => list(1),
      "notifications.markAsRead": () => ({ success: true }),
      "tasks.activeTimer": () => null,
      ...procedures,
    },
    { label: "notifications", handlers: { get_auth_token: () => token } },
  );
  const client = testQueryClient();
  render(
    <QueryClientProvider client={client}>
      <NotificationsRoot apiOrigin={ORIGIN} />
    </QueryClientProvider>,
  );
  return { platform, client, hides: () => platform.ipc.calls.filter((c) => c.cmd === "host:window.hide").length };
}

afterEach(() => vi.useRealTimers());

describe("notifications window", () => {
  it("without a token asks for a sign-in, and follows the session events", async () => {
    const { platform, client } = renderWindow(null);
    expect(await screen.findByText("Oturum açmanız gerekiyor")).toBeInTheDocument();
    expect(document.documentElement).toHaveClass("notifications-window");
    expect(platform.called).toStrictEqual([]);

    act(() => platform.ipc.deliver("session-refreshed", { accessToken: "yeni", expiresIn: 900 }));
    expect(await screen.findByText("Yeni görev atandı")).toBeInTheDocument();
    expect(getApiToken()).toBe("yeni");
    // A list from the server sets the tray badge.
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toStrictEqual([{ count: 1 }]));
    expect(platform.inputs("notifications.listWithUnread")).toStrictEqual([{ limit: 50 }]);

    act(() => platform.ipc.deliver("session-expired"));
    expect(await screen.findByText("Oturum açmanız gerekiyor")).toBeInTheDocument();
    expect(getApiToken()).toBe("");
    expect(client.getQueryCache().getAll()).toHaveLength(0);
  });

  it("a link goes to the main window as an absolute address and the window hides", async () => {
    const { platform, hides } = renderWindow("tok");
    fireEvent.click(await screen.findByText("Yeni görev atandı"));
    expect(emitted(platform.ipc, "open-in-main-window")).toStrictEqual([{ url: `${ORIGIN}/dashboard/tasks/7` }]);
    expect(hides()).toBe(1);
    await waitFor(() => expect(platform.inputs("notifications.markAsRead")).toStrictEqual([{ notificationId: "ntf_7" }]));
  });

  it("hides on Escape, on blur and from the close button", async () => {
    const { hides } = renderWindow("tok");
    await screen.findByText("Yeni görev atandı");
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.blur(window);
    fireEvent.click(screen.getByRole("button", { name: "Kapat" }));
    expect(hides()).toBe(3);
  });

  it("focus marks every read stale; a confirmed change from the other window reads again", async () => {
    const { platform } = renderWindow("tok");
    await screen.findByText("Yeni görev atandı");
    const reads = () => platform.called.filter((p) => p === "notifications.listWithUnread").length;
    fireEvent.focus(window);
    await waitFor(() => expect(reads()).toBe(2));
    expect(document.activeElement).toBe(screen.getByRole("region", { name: "Bildirimler" }));
    act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 0, pending: true }));
    await new Promise((r) => setTimeout(r, 50));
    expect(reads()).toBe(2);
    act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 0 }));
    await waitFor(() => expect(reads()).toBe(3));
  });

  it("the timer strip counts the time and stops the timer", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const now = new Date("2025-03-01T10:00:00Z");
    vi.setSystemTime(now);
    let timer: ActiveTimer | null = running(new Date(now.getTime() - (59 * 60 + 58) * 1000));
    const { platform } = renderWindow("tok", {
      "tasks.activeTimer": () => timer,
      "tasks.stopTimer": () => {
        timer = null;
        return { id: "log_3", minutes: 60 };
      },
    });
    expect(await screen.findByText("Nova lansman afişi")).toBeInTheDocument();
    expect(screen.getByTestId("timer-clock")).toHaveTextContent("59:58");
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByTestId("timer-clock")).toHaveTextContent("1:00:00");
    fireEvent.click(screen.getByRole("button", { name: "Durdur" }));
    expect(screen.getByRole("button", { name: "Durdur" })).toBeDisabled();
    await waitFor(() => expect(emitted(platform.ipc, "timer-stopped")).toHaveLength(1));
    expect(platform.inputs("tasks.stopTimer")).toStrictEqual([{ logId: "log_3" }]);
    await waitFor(() => expect(screen.queryByText("Durdur")).toBeNull());
  });
});

describe("links in the main window", () => {
  it.each([
    ["/dashboard/tasks/7", { kind: "task", id: "7" }],
    [`${ORIGIN}/dashboard/tasks/42/`, { kind: "task", id: "42" }],
    ["/dashboard/", { kind: "dashboard" }],
    ["/", { kind: "dashboard" }],
    ["/dashboard/tasks/42/files", { kind: "browser", url: `${ORIGIN}/dashboard/tasks/42/files` }],
    ["/portal/tasks/42?x=1#f", { kind: "browser", url: `${ORIGIN}/portal/tasks/42?x=1` }],
    ["HTTPS://example.com/a", { kind: "browser", url: "HTTPS://example.com/a" }],
    ["korvanex://app/dashboard/tasks/9", { kind: "task", id: "9" }],
  ])("%s", (link, target) => expect(routeLink(link, ORIGIN)).toStrictEqual(target));

  // The screen's rows follow the same router as "navigate": an identifier as the link writes it,
  // and a malformed escape neither throws nor stops the row being marked read.
  it.each([
    ["/dashboard/tasks/%E0%A4", "tasks:%E0%A4"],
    ["/dashboard/tasks/a%2Fb", "tasks:a%2Fb"],
  ])("a row linking %s opens the task the navigate event would", async (link, where) => {
    const platform = installFakePlatform({
      "notifications.listWithUnread": () => ({ items: [{ ...list(1).items[0]!, link }], unreadCount: 1 }),
      "notifications.markAsRead": () => ({}),
    });
    function Where() {
      const nav = useWorkspaceNav();
      return <output aria-label="konum">{`${nav.page}:${nav.taskId ?? "-"}`}</output>;
    }
    renderWithProviders(
      <>
        <NotificationsScreen />
        <Where />
      </>,
      { ipc: platform.ipc, session: testSession({ apiUrl: ORIGIN }), page: "notifications" },
    );
    fireEvent.click(await screen.findByText("Yeni görev atandı"));
    expect(screen.getByLabelText("konum")).toHaveTextContent(where);
    expect(routeLink(link, ORIGIN)).toStrictEqual({ kind: "task", id: where.slice("tasks:".length) });
    await waitFor(() => expect(platform.inputs("notifications.markAsRead")).toHaveLength(1));
  });

  it("the notifications screen opens a task link in the tasks page", async () => {
    const platform = installFakePlatform({ "notifications.listWithUnread": () => list(1), "notifications.markAsRead": () => ({}) });
    function Where() {
      const nav = useWorkspaceNav();
      return <output aria-label="konum">{`${nav.page}:${nav.taskId ?? "-"}`}</output>;
    }
    renderWithProviders(
      <>
        <NotificationsScreen />
        <Where />
      </>,
      { ipc: platform.ipc, session: testSession({ apiUrl: ORIGIN }), page: "notifications" },
    );
    fireEvent.click(await screen.findByText("Yeni görev atandı"));
    expect(screen.getByLabelText("konum")).toHaveTextContent("tasks:7");
    expect(screen.queryByRole("button", { name: "Kapat" })).toBeNull();
    expect(emitted(platform.ipc, "open-in-main-window")).toStrictEqual([]);
  });
});
