// The procedures behind notifications, the office pomodoro, working hours and the presence heartbeat.
import type { ProcedureDef } from "../procedure";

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

export interface AttendanceDay {
  date: Date | string;
  weekday: number;
  status: string;
  workedMinutes?: number;
  expectedMinutes?: number;
  isToday?: boolean;
}

export interface Attendance {
  workedMinutes: number;
  expectedMinutes: number;
  today?: { firstActivityAt?: Date | string | null; scheduledStart?: string | null } | null;
  days: AttendanceDay[];
}

export interface LeaveRequest {
  id: string;
  typeLabel?: string | null;
  type?: string;
  startDate: Date | string;
  endDate: Date | string;
  days: number;
  status: string;
}

export interface LeaveSummary {
  balanceDays: number;
  usedDays?: number;
  annualEntitlementDays: number;
  requests: LeaveRequest[];
}

export interface NotificationProcedures {
  unreadCount: ProcedureDef<void, UnreadCount>;
  listWithUnread: ProcedureDef<{ limit: number }, NotificationList>;
  markAsRead: ProcedureDef<{ notificationId: string | number }, unknown>;
  markAllAsRead: ProcedureDef<void, unknown>;
}

export interface PomodoroProcedures {
  get: ProcedureDef<void, Pomodoro>;
}

export interface WorkHoursProcedures {
  mySchedule: ProcedureDef<void, MySchedule>;
  attendanceMine: ProcedureDef<void, Attendance>;
  myLeave: ProcedureDef<void, LeaveSummary>;
}

export interface PresenceProcedures {
  report: ProcedureDef<{ idleSeconds: number }, unknown>;
}
