// Optimistic read marks. Every cached notification answer (lists of any length and the unread
// count) changes at once, the tray and the other window hear the new count at once, and a
// failed mark puts everything back and says so again.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { emitEvent } from "@/lib/desktop/events";
import { notificationKeys } from "@/lib/query-keys";
import { api, type NotificationList, type UnreadCount } from "../api/procedures";

type Id = string | number;

const isList = (v: unknown): v is NotificationList =>
  typeof v === "object" && v !== null && Array.isArray((v as NotificationList).items);
const isCount = (v: unknown): v is UnreadCount =>
  typeof v === "object" && v !== null && typeof (v as UnreadCount).count === "number";

const lower = (n: number) => Math.max(0, n - 1);

/** One item read: lists mark it and count one fewer, counts count one fewer. */
export function markOneInAnswer(answer: unknown, id: Id): unknown {
  if (isList(answer)) {
    const item = answer.items.find((i) => String(i.id) === String(id));
    // Already read here: the count never knew it as unread.
    if (item?.isRead === true) return answer;
    return {
      ...answer,
      items: answer.items.map((i) => (String(i.id) === String(id) ? { ...i, isRead: true } : i)),
      unreadCount: lower(answer.unreadCount),
    };
  }
  if (isCount(answer)) return { ...answer, count: lower(answer.count) };
  return answer;
}

export function markAllInAnswer(answer: unknown): unknown {
  if (isList(answer)) return { ...answer, items: answer.items.map((i) => (i.isRead ? i : { ...i, isRead: true })), unreadCount: 0 };
  if (isCount(answer)) return { ...answer, count: 0 };
  return answer;
}

/** The unread count as the cache tells it: the first answer that carries one. */
export function cachedUnreadCount(client: QueryClient): number | null {
  for (const [, answer] of client.getQueriesData({ queryKey: notificationKeys.all })) {
    if (isList(answer) && typeof answer.unreadCount === "number") return answer.unreadCount;
    if (isCount(answer)) return answer.count;
  }
  return null;
}

/**
 * Tells the tray and the other window. `pending` marks the optimistic announcement: the
 * server has not taken the mark yet, so listeners adopt the number without reading the old
 * state back over it.
 */
function announce(count: number | null, pending: boolean): void {
  if (count === null) return;
  void emitEvent("update-tray-badge", { count }).catch(() => undefined);
  void emitEvent("notifications-changed", pending ? { unreadCount: count, pending: true } : { unreadCount: count }).catch(
    () => undefined,
  );
}

async function markOptimistically(
  client: QueryClient,
  change: (answer: unknown) => unknown,
  send: () => Promise<unknown>,
): Promise<boolean> {
  await client.cancelQueries({ queryKey: notificationKeys.all });
  const snapshot: [QueryKey, unknown][] = client.getQueriesData({ queryKey: notificationKeys.all });
  for (const [key, answer] of snapshot) if (answer !== undefined) client.setQueryData(key, change(answer));
  announce(cachedUnreadCount(client), true);
  try {
    await send();
  } catch {
    for (const [key, answer] of snapshot) client.setQueryData(key, answer);
    announce(cachedUnreadCount(client), false);
    return false;
  }
  void client.invalidateQueries({ queryKey: notificationKeys.all });
  announce(cachedUnreadCount(client), false);
  return true;
}

/** Resolves true once the server took the mark, false after a rollback. */
export const markNotificationRead = (client: QueryClient, id: Id) =>
  markOptimistically(
    client,
    (answer) => markOneInAnswer(answer, id),
    () => api.notifications.markAsRead({ notificationId: id }),
  );

export const markAllNotificationsRead = (client: QueryClient) =>
  markOptimistically(client, markAllInAnswer, () => api.notifications.markAllAsRead());
