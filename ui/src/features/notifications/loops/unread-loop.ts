// The unread count of the main window: the tray badge follows it, and a rise raises desktop
// notifications for the newly arrived items.
import { hashKey, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { emitEvent } from "@/lib/desktop/events";
import { ensureNotificationPermission, sendNotification } from "@/lib/desktop/notifications";
import { currentPlatform } from "@/lib/platform";
import { notificationKeys } from "@/lib/query-keys";
import { ARRIVALS_LIMIT, notificationListQuery, unreadCountQuery } from "../api/queries";
import { arrivalNotices, newArrivals, notificationSound } from "../rules/arrivals";
import { useSignedInEvent } from "./use-signed-in-event";

const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;

/** Shows the notices for `n` new items; every failure on the way is dropped silently. */
export async function raiseArrivals(client: QueryClient, n: number): Promise<void> {
  try {
    // A list read in the last 30 s is good enough; anything older is read again.
    const list = await client.fetchQuery({ ...notificationListQuery(ARRIVALS_LIMIT), staleTime: 30_000 });
    const notices = arrivalNotices(list.items, n);
    if (notices.length === 0) return;
    if (!(await ensureNotificationPermission())) return;
    const sound = notificationSound(currentPlatform());
    for (const notice of notices) await sendNotification({ ...notice, sound }).catch(() => undefined);
  } catch {
    // no list, no permission answer: nothing to show this time
  }
}

export function useUnreadLoop(signedIn: boolean, loading: boolean): void {
  const client = useQueryClient();
  const count = useQuery({ ...unreadCountQuery(), enabled: signedIn });

  useSignedInEvent(
    "trigger-notification-poll",
    () => void client.invalidateQueries({ queryKey: notificationKeys.unreadCount() }),
    signedIn,
  );
  useSignedInEvent(
    "notifications-changed",
    (payload) => {
      if (isCount(payload?.unreadCount)) client.setQueryData(notificationKeys.unreadCount(), { count: payload.unreadCount });
      // While the mark is unconfirmed a read would bring back the old state; the confirming
      // announcement follows.
      void client.invalidateQueries({ queryKey: notificationKeys.all, refetchType: payload?.pending ? "none" : "active" });
    },
    signedIn,
  );

  const value = signedIn ? count.data?.count : undefined;

  useEffect(() => {
    if (loading) return;
    if (!signedIn) void emitEvent("update-tray-badge", { count: 0 }).catch(() => undefined);
    else if (isCount(value)) void emitEvent("update-tray-badge", { count: value }).catch(() => undefined);
  }, [loading, signedIn, value]);

  // Only a count the server answered can announce arrivals. A count written into the cache (a
  // read mark's optimistic change, its rollback, or the number another window announces) moves
  // the baseline silently: a rollback from 0 to 5 brings back items the user has already seen.
  // The cache's own events give every change in order, with how it came.
  useEffect(() => {
    if (!signedIn) return;
    const key = hashKey(notificationKeys.unreadCount());
    const cached = client.getQueryData<{ count?: unknown }>(notificationKeys.unreadCount())?.count;
    let lastSeen: number | null = isCount(cached) ? cached : null;
    return client.getQueryCache().subscribe((event) => {
      if (event.type !== "updated" || event.action.type !== "success" || event.query.queryHash !== key) return;
      const next = (event.action.data as { count?: unknown } | undefined)?.count;
      if (!isCount(next)) return;
      const n = event.action.manual ? 0 : newArrivals(lastSeen, next);
      lastSeen = next;
      if (n > 0) void raiseArrivals(client, n);
    });
  }, [signedIn, client]);
}
