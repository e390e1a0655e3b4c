import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionContext } from "@/shared/session-context";
import { testQueryClient, testSession } from "@/test/render";
import type { ActiveTimer, PlatformNotification } from "../api/procedures";
import { emitted, installFakePlatform, Refusal, type FakePlatform } from "../test-platform";
import { markAllNotificationsRead, markNotificationRead } from "../rules/read-marks";
import { NotificationLoops } from "./NotificationLoops";

const note = (id: number, isRead = false): PlatformNotification => ({
  id: `ntf_${id}`,
  userId: "usr_elif",
  type: "task_assigned",
  title: `Görev ${id}`,
  message: `Ayrıntı ${id}`,
  isRead,
  readAt: null,
  createdAt: new Date(),
});

const timer = (id: string): ActiveTimer => ({
  id,
  taskId: 7,
  taskTitle: "Nova lansman afişi",
  startedAt: new Date("2025-03-01T09:00:00Z"),
  estimatedMinutes: 90,
  totalMinutes: 15,
});

interface World {
  count: number;
  items: PlatformNotification[];
  timer: ActiveTimer | null;
  permitted: boolean;
}

function setUp(world: World, handlers: Record<string, (a: unknown) => unknown> = {}) {
  const platform = installFakePlatform(
    {
      "notifications.unreadCount": () => ({ count: world.count }),
      "notifications.listWithUnread": () => ({ items: world.items, unreadCount: world.count }),
      "tasks.activeTimer": () => world.timer,
      "pomodoro.get": () => ({ running: true, startedAt: new Date(60_000), workMin: 50, breakMin: 10 }),
      "workHours.mySchedule": () => ({ template: null }),
      "presence.report": () => ({ success: true }),
    },
    {
      handlers: {
        "host:notification.is_permission_granted": () => world.permitted,
        "host:notification.request_permission": () => (world.permitted ? "granted" : "denied"),
        "host:notification.notify": () => null,
        get_idle_seconds: () => 42,
        ...handlers,
      },
    },
  );
  const client = testQueryClient();
  const tree = (authenticated: boolean) => (
    <QueryClientProvider client={client}>
      <SessionContext.Provider value={testSession({ authenticated, token: authenticated ? "t" : null })}>
        <NotificationLoops />
      </SessionContext.Provider>
    </QueryClientProvider>
  );
  const view = render(tree(true));
  return { platform, client, signOut: () => view.rerender(tree(false)) };
}

const notices = (p: FakePlatform) => p.ipc.calls.filter((c) => c.cmd === "host:notification.notify").map((c) => c.args);
const tick = (p: FakePlatform, event: string) => act(() => p.ipc.deliver(event));

describe("unread count, tray badge and desktop notifications", () => {
  it("first count sets the badge without notifying; rises notify the new items", async () => {
    const world: World = { count: 2, items: [note(2), note(1)], timer: null, permitted: true };
    const { platform } = setUp(world);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: 2 }));
    expect(platform.called).not.toContain("notifications.listWithUnread");

    // 2 → 7 with five unread among the latest: one summary.
    world.count = 7;
    world.items = [note(9), note(8), note(7, true), note(6), note(5), note(4), note(3, true), note(2), note(1)];
    await tick(platform, "trigger-notification-poll");
    await waitFor(() => expect(notices(platform)).toHaveLength(1));
    expect(notices(platform)[0]).toStrictEqual({ title: "Melvora", body: "5 yeni bildiriminiz var", sound: "message-new-instant" });
    expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 7 });
    expect(platform.inputs("notifications.listWithUnread")).toStrictEqual([{ limit: 20 }]);
  });

  it("2 → 4 raises two item notices; a refused permission raises none", async () => {
    const world: World = { count: 2, items: [note(2), note(1)], timer: null, permitted: true };
    const { platform, client } = setUp(world);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: 2 }));
    world.count = 4;
    world.items = [note(4), note(3), note(2), note(1)];
    await tick(platform, "trigger-notification-poll");
    await waitFor(() => expect(notices(platform)).toHaveLength(2));
    expect(notices(platform)).toStrictEqual([
      { title: "Görev 4", body: "Ayrıntı 4", sound: "message-new-instant" },
      { title: "Görev 3", body: "Ayrıntı 3", sound: "message-new-instant" },
    ]);

    world.permitted = false;
    world.count = 5;
    world.items = [note(5), ...world.items];
    // The arrivals list is reused for 30 s; a fresh arrival needs a fresh list.
    await act(() => client.invalidateQueries());
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 5 }));
    await waitFor(() => expect(platform.ipc.calls.map((c) => c.cmd)).toContain("host:notification.request_permission"));
    expect(notices(platform)).toHaveLength(2);
  });

  it("an unconfirmed change from the other window is adopted without reading the old count back", async () => {
    const world: World = { count: 3, items: [], timer: null, permitted: true };
    const { platform } = setUp(world);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: 3 }));
    const reads = () => platform.called.filter((p) => p === "notifications.unreadCount").length;
    const before = reads();
    await act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 2, pending: true }));
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 2 }));
    await new Promise((r) => setTimeout(r, 50));
    expect(reads()).toBe(before);
    // The confirmation reads the server again.
    world.count = 2;
    await act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 2 }));
    await waitFor(() => expect(reads()).toBe(before + 1));
  });
});

describe("read marks are not arrivals", () => {
  it.each([
    ["all read", 0, (c: QueryClient) => markAllNotificationsRead(c)],
    ["one read", 4, (c: QueryClient) => markNotificationRead(c, "ntf_5")],
  ])("a failed mark (%s) restores the count without desktop notifications", async (_name, lowered, mark) => {
    const items = [note(5), note(4), note(3), note(2), note(1)];
    const world: World = { count: 5, items, timer: null, permitted: true };
    const { platform, client } = setUp(world);
    // Slow enough for the optimistic 0 to be rendered before the rollback.
    const refuse = async () => {
      await new Promise((r) => setTimeout(r, 30));
      throw new Refusal();
    };
    platform.procedures["notifications.markAllAsRead"] = refuse;
    platform.procedures["notifications.markAsRead"] = refuse;
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: 5 }));
    await act(async () => void (await mark(client)));
    expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: lowered });
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 5 }));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(notices(platform)).toStrictEqual([]);
  });

  it("the other window's rollback and confirmation raise nothing; a later real rise does", async () => {
    const world: World = { count: 5, items: [note(5), note(4), note(3), note(2), note(1)], timer: null, permitted: true };
    const { platform } = setUp(world);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toContainEqual({ count: 5 }));
    await act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 0, pending: true }));
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 0 }));
    await act(() => platform.ipc.deliver("notifications-changed", { unreadCount: 5 }));
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 5 }));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(notices(platform)).toStrictEqual([]);
    world.count = 6;
    world.items = [note(6), ...world.items];
    await tick(platform, "trigger-notification-poll");
    await waitFor(() => expect(notices(platform)).toStrictEqual([{ title: "Görev 6", body: "Ayrıntı 6", sound: "message-new-instant" }]));
  });
});

describe("timer and pomodoro", () => {
  it("announces a timer once, its stop, and resets the tray on sign-out", async () => {
    const world: World = { count: 0, items: [], timer: timer("log_1"), permitted: true };
    const { platform, signOut } = setUp(world);
    const start = Date.parse("2025-03-01T09:00:00Z");
    await waitFor(() =>
      expect(emitted(platform.ipc, "timer-state")).toStrictEqual([{ active: true, startedAtMs: start, taskTitle: "Nova lansman afişi" }]),
    );
    await tick(platform, "trigger-timer-sync");
    await waitFor(() => expect(platform.called.filter((p) => p === "tasks.activeTimer")).toHaveLength(2));
    world.timer = null;
    await tick(platform, "timer-stopped");
    await waitFor(() => expect(emitted(platform.ipc, "timer-state")).toHaveLength(2));
    expect(emitted(platform.ipc, "timer-state")[1]).toStrictEqual({ active: false });

    world.timer = timer("log_2");
    await tick(platform, "timer-started");
    await waitFor(() => expect(emitted(platform.ipc, "timer-state")).toHaveLength(3));
    await waitFor(() => expect(emitted(platform.ipc, "office-pomodoro-state")).toContainEqual({ running: true, startedAtMs: 60_000, workMin: 50, breakMin: 10 }));
    const pomodoroBefore = emitted(platform.ipc, "office-pomodoro-state").length;

    act(() => signOut());
    expect(emitted(platform.ipc, "update-tray-badge").at(-1)).toStrictEqual({ count: 0 });
    expect(emitted(platform.ipc, "timer-state").at(-1)).toStrictEqual({ active: false });
    expect(emitted(platform.ipc, "office-pomodoro-state").slice(pomodoroBefore)).toStrictEqual([
      { running: false, startedAtMs: null, workMin: 0, breakMin: 0 },
    ]);
    // Signed out, the ticks reach nobody.
    expect(platform.ipc.listenerCount("trigger-notification-poll")).toBe(0);
    expect(platform.ipc.listenerCount("trigger-presence-heartbeat")).toBe(0);
  });
});

describe("presence heartbeat", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ["Sunday noon without a template", "2025-03-02T09:00:00Z", []],
    ["Saturday 19:59 Istanbul", "2025-03-01T16:59:00Z", [{ idleSeconds: 42 }]],
    ["Saturday 20:00 Istanbul", "2025-03-01T17:00:00Z", []],
  ])("%s", async (_what, at, reports) => {
    vi.setSystemTime(new Date(at));
    const { platform } = setUp({ count: 0, items: [], timer: null, permitted: true });
    await waitFor(() => expect(platform.called).toContain("workHours.mySchedule"));
    await waitFor(() => expect(platform.ipc.listenerCount("trigger-presence-heartbeat")).toBe(1));
    await new Promise((r) => setTimeout(r, 20));
    await tick(platform, "trigger-presence-heartbeat");
    await new Promise((r) => setTimeout(r, 50));
    expect(platform.inputs("presence.report")).toStrictEqual(reports);
  });
});
