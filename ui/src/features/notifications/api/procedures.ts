// The platform procedures behind notifications, the work timer, the office pomodoro and the
// presence heartbeat, with the fields this feature reads.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";

export interface UnreadCount {
  count: number;
}

export interface PlatformNotification {
  id: string | number;
  userId: string;
  type: string;
  title: string;
  message?: string | null;
  /** Absolute, or a path under the platform's origin. */
  link?: string | null;
  isRead: boolean;
  readAt: Date | string | null;
  createdAt: Date | string;
}

export interface NotificationList {
  items: PlatformNotification[];
  unreadCount: number;
}

export interface ActiveTimer {
  id: string | number;
  taskId: string | number;
  taskTitle: string;
  startedAt: Date | string;
  estimatedMinutes: number | null;
  totalMinutes: number | null;
}

export interface StoppedTimer {
  id: string | number;
  minutes: number | null;
}

export interface Pomodoro {
  running: boolean;
  startedAt: Date | string | null;
  workMin: number;
  breakMin: number;
}

export interface ScheduleDay {
  /** 0 Sunday … 6 Saturday */
  weekday: number;
  /** "HH:MM" */
  start: string;
  end: string;
  breakMinutes: number;
}

export interface ScheduleTemplate {
  name: string;
  isFlexible: boolean;
  weeklyTargetMinutes: number;
  days: ScheduleDay[];
}

export interface MySchedule {
  template: ScheduleTemplate | null;
}

interface Router {
  notifications: {
    unreadCount: ProcedureDef<undefined, UnreadCount>;
    listWithUnread: ProcedureDef<{ limit: number }, NotificationList>;
    markAsRead: ProcedureDef<{ notificationId: string | number }, unknown>;
    markAllAsRead: ProcedureDef<undefined, unknown>;
  };
  tasks: {
    activeTimer: ProcedureDef<undefined, ActiveTimer | null>;
    stopTimer: ProcedureDef<{ logId: string | number }, StoppedTimer>;
  };
  pomodoro: { get: ProcedureDef<undefined, Pomodoro> };
  workHours: { mySchedule: ProcedureDef<undefined, MySchedule> };
  presence: { report: ProcedureDef<{ idleSeconds: number }, unknown> };
}

export const api = createRouterClient<Router>();
