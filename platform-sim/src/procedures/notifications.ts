import { fail } from "../codec.ts";
import { id, object, optNum } from "../input.ts";
import type { Registry } from "../rpc.ts";
import type { Notification, State } from "../types.ts";

const mine = (state: State, userId: string) =>
  state.notifications.filter((n) => n.userId === userId).sort((a, b) => b.createdAt.getTime() - a.createdAt.getTime());

const unread = (state: State, userId: string) => mine(state, userId).filter((n) => !n.isRead).length;

const view = (n: Notification) => ({
  id: n.id,
  userId: n.userId,
  type: n.type,
  title: n.title,
  ...(n.message !== undefined ? { message: n.message } : {}),
  ...(n.link !== undefined ? { link: n.link } : {}),
  isRead: n.isRead,
  readAt: n.readAt,
  createdAt: n.createdAt,
});

export const procedures: Registry = {
  "notifications.unreadCount": { handler: (_i, { state, user }) => ({ count: unread(state, user.id) }) },

  "notifications.listWithUnread": {
    handler: (input, { state, user }) => {
      const o = object(input, true);
      const limit = optNum(o, "limit", 20, { min: 1, max: 100, int: true });
      return { items: mine(state, user.id).slice(0, limit).map(view), unreadCount: unread(state, user.id) };
    },
  },

  "notifications.markAsRead": {
    mutates: true,
    handler: (input, { state, user, now }) => {
      const notificationId = id(object(input), "notificationId");
      const n = state.notifications.find((x) => x.id === notificationId && x.userId === user.id);
      if (!n) throw fail("NOT_FOUND", "Bildirim bulunamadı");
      if (!n.isRead) {
        n.isRead = true;
        n.readAt = now;
      }
      return { success: true, unreadCount: unread(state, user.id) };
    },
  },

  "notifications.markAllAsRead": {
    mutates: true,
    handler: (_i, { state, user, now }) => {
      let marked = 0;
      for (const n of state.notifications) {
        if (n.userId === user.id && !n.isRead) {
          n.isRead = true;
          n.readAt = now;
          marked++;
        }
      }
      return { success: true, marked, unreadCount: 0 };
    },
  },
};
