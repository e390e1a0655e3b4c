import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { notificationKeys } from "@/lib/query-keys";
import { testQueryClient } from "@/test/render";
import type { NotificationList, PlatformNotification } from "../api/procedures";
import { deferred, emitted, installFakePlatform, Refusal } from "../test-platform";
import { NotificationPanel } from "./NotificationPanel";

const MIN = 60_000;
// Ages are judged against the panel's clock, read after this.
const BASE = Date.now();
const note = (id: number, over: Partial<PlatformNotification> = {}): PlatformNotification => ({
  id: `ntf_${id}`,
  userId: "u",
  type: "task_assigned",
  title: `Görev ${id}`,
  message: `Ayrıntı ${id}`,
  link: null,
  isRead: false,
  readAt: null,
  createdAt: new Date(BASE - id * MIN),
  ...over,
});

function renderPanel(list: () => NotificationList | Promise<NotificationList>, extra: Record<string, (i: unknown) => unknown> = {}) {
  const platform = installFakePlatform({ "notifications.listWithUnread": list, ...extra });
  const client = testQueryClient();
  const links: string[] = [];
  render(
    <QueryClientProvider client={client}>
      <NotificationPanel limit={50} onOpenLink={(l) => links.push(l)} />
    </QueryClientProvider>,
  );
  return { platform, client, links };
}

const row = (title: string) => screen.getByText(title).closest("button")!;
const countAnswers = (client: QueryClient) => client.getQueriesData({ queryKey: notificationKeys.all }).map(([, d]) => d);

describe("notification panel", () => {
  it("shows loading, then rows with tone, unread dot, two-line message and age", async () => {
    const gate = deferred<NotificationList>();
    renderPanel(() => gate.promise);
    expect(screen.getByText("Yükleniyor...")).toBeInTheDocument();
    gate.resolve({
      items: [
        note(0, { type: "invoice_overdue" }),
        note(5, { isRead: true, type: "payment_received" }),
        note(180, { type: "mystery", message: null }),
      ],
      unreadCount: 150,
    });
    expect(await screen.findByText("Görev 0")).toBeInTheDocument();
    expect(screen.getByTestId("unread-badge")).toHaveTextContent("99+");
    expect(screen.getByRole("button", { name: "Tümü Okundu" })).toBeInTheDocument();
    expect(row("Görev 0")).toHaveAttribute("data-tone", "destructive");
    expect(within(row("Görev 0")).getByLabelText("Okunmadı")).toBeInTheDocument();
    expect(within(row("Görev 0")).getByText("Az önce")).toBeInTheDocument();
    expect(within(row("Görev 5")).queryByLabelText("Okunmadı")).toBeNull();
    expect(within(row("Görev 5")).getByText("Görev 5")).toHaveClass("text-muted-foreground");
    expect(within(row("Görev 5")).getByText("5 dk önce")).toBeInTheDocument();
    expect(row("Görev 180")).toHaveAttribute("data-tone", "muted");
    expect(within(row("Görev 180")).getByText("3 sa önce")).toBeInTheDocument();
    expect(within(row("Görev 0")).getByText("Ayrıntı 0")).toHaveClass("line-clamp-2");
  });

  it("an error offers a retry; an empty list says so; no unread hides the badge and the button", async () => {
    let fail = true;
    renderPanel(() => {
      if (fail) throw new Refusal(500);
      return { items: [], unreadCount: 0 };
    });
    expect(await screen.findByText("Bildirimler yüklenemedi")).toBeInTheDocument();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Tekrar dene" }));
    expect(await screen.findByText("Henüz bildirim yok")).toBeInTheDocument();
    expect(screen.queryByTestId("unread-badge")).toBeNull();
    expect(screen.queryByRole("button", { name: "Tümü Okundu" })).toBeNull();
  });

  it("marking one read changes every cached answer and announces before the server answers", async () => {
    const server = deferred();
    const { platform, client, links } = renderPanel(() => ({ items: [note(1, { link: "/dashboard/tasks/7" }), note(2)], unreadCount: 2 }), {
      "notifications.markAsRead": () => server.promise,
    });
    client.setQueryData(notificationKeys.unreadCount(), { count: 2 });
    client.setQueryData(notificationKeys.list({ limit: 20 }), { items: [note(1), note(2)], unreadCount: 2 });
    await screen.findByText("Görev 1");

    fireEvent.click(row("Görev 1"));
    expect(links).toStrictEqual(["/dashboard/tasks/7"]);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toStrictEqual([{ count: 1 }]));
    expect(emitted(platform.ipc, "notifications-changed")).toStrictEqual([{ unreadCount: 1, pending: true }]);
    expect(client.getQueryData(notificationKeys.unreadCount())).toStrictEqual({ count: 1 });
    for (const limit of [20, 50]) {
      const list = client.getQueryData<NotificationList>(notificationKeys.list({ limit }))!;
      expect(list.unreadCount).toBe(1);
      expect(list.items.map((i) => i.isRead)).toStrictEqual([true, false]);
    }
    expect(within(row("Görev 1")).queryByLabelText("Okunmadı")).toBeNull();
    expect(screen.getByTestId("unread-badge")).toHaveTextContent("1");
    expect(platform.inputs("notifications.markAsRead")).toStrictEqual([{ notificationId: "ntf_1" }]);

    await act(async () => server.resolve({ success: true }));
    await waitFor(() => expect(emitted(platform.ipc, "notifications-changed")).toHaveLength(2));
    expect(emitted(platform.ipc, "notifications-changed")[1]).toStrictEqual({ unreadCount: 1 });
  });

  it("a failed mark puts every answer back and announces the restored count", async () => {
    const server = deferred();
    const { platform, client } = renderPanel(() => ({ items: [note(1), note(2), note(3, { isRead: true })], unreadCount: 2 }), {
      "notifications.markAsRead": () => server.promise.then(() => Promise.reject(new Refusal(500))),
    });
    client.setQueryData(notificationKeys.unreadCount(), { count: 2 });
    await screen.findByText("Görev 1");
    const before = countAnswers(client);
    fireEvent.click(row("Görev 2"));
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toStrictEqual([{ count: 1 }]));
    // Clicking an already read row sends nothing.
    fireEvent.click(row("Görev 3"));
    server.resolve(undefined);
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toStrictEqual([{ count: 1 }, { count: 2 }]));
    expect(emitted(platform.ipc, "notifications-changed")).toStrictEqual([{ unreadCount: 1, pending: true }, { unreadCount: 2 }]);
    expect(countAnswers(client)).toStrictEqual(before);
    expect(within(row("Görev 2")).getByLabelText("Okunmadı")).toBeInTheDocument();
    expect(platform.called.filter((p) => p === "notifications.markAsRead")).toHaveLength(1);
  });

  it.each([
    ["succeeds", () => ({ success: true }), [{ count: 0 }, { count: 0 }]],
    ["fails", () => Promise.reject(new Refusal(503, "SERVICE_UNAVAILABLE")), [{ count: 0 }, { count: 3 }]],
  ])("marking all read: the server %s", async (_what, answer, badges) => {
    const { platform, client } = renderPanel(() => ({ items: [note(1), note(2), note(3)], unreadCount: 3 }), {
      "notifications.markAllAsRead": answer,
    });
    client.setQueryData(notificationKeys.unreadCount(), { count: 3 });
    await screen.findByText("Görev 1");
    fireEvent.click(screen.getByRole("button", { name: "Tümü Okundu" }));
    await waitFor(() => expect(emitted(platform.ipc, "update-tray-badge")).toStrictEqual(badges));
    expect(emitted(platform.ipc, "notifications-changed")[0]).toStrictEqual({ unreadCount: 0, pending: true });
  });
});
