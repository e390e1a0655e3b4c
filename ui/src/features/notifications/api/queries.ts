// Cache entries of this feature. The keys come from the one key factory, so the sidebar's
// unread badge, the tray loops and the lists all share one answer per read.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { notificationKeys, pomodoroKeys, timerKeys, workHoursKeys } from "@/lib/query-keys";
import { api } from "./procedures";

/** Lists show the latest 50; the desktop notifications look at the latest 20. */
export const LIST_LIMIT = 50;
export const ARRIVALS_LIMIT = 20;

export const unreadCountQuery = () =>
  queryOptions({
    queryKey: notificationKeys.unreadCount(),
    queryFn: ({ signal }) => api.notifications.unreadCount(undefined, { signal }),
    staleTime: 10_000,
  });

export const notificationListQuery = (limit: number) =>
  queryOptions({
    queryKey: notificationKeys.list({ limit }),
    queryFn: ({ signal }) => api.notifications.listWithUnread({ limit }, { signal }),
    staleTime: 10_000,
  });

export const activeTimerQuery = () =>
  queryOptions({
    queryKey: timerKeys.active(),
    // No running timer comes back as an empty answer; the cache cannot hold `undefined`.
    queryFn: async ({ signal }) => (await api.tasks.activeTimer(undefined, { signal })) ?? null,
    staleTime: 5_000,
  });

export const pomodoroQuery = () =>
  queryOptions({
    queryKey: pomodoroKeys.current(),
    queryFn: ({ signal }) => api.pomodoro.get(undefined, { signal }),
  });

export const scheduleQuery = () =>
  queryOptions({
    queryKey: workHoursKeys.schedule(),
    queryFn: ({ signal }) => api.workHours.mySchedule(undefined, { signal }),
  });

/**
 * The signed-in user's unread count, for badges. Pass `enabled: false` while signed out; the
 * main window's tray loop keeps the answer current on every poll tick.
 */
export function useUnreadCount({ enabled = true }: { enabled?: boolean } = {}) {
  return useQuery({ ...unreadCountQuery(), enabled });
}
