import { formatTime } from "@/lib/format/datetime";
import type { ScheduleDay, ScheduleTemplate } from "@/features/notifications";
import type { Attendance } from "@contract/procedures/notifications";

export type { Attendance, AttendanceDay, LeaveRequest, LeaveSummary } from "@contract/procedures/notifications";
// The schedule answer is the one the presence heartbeat reads too: one declaration for both.
export type { ScheduleDay, ScheduleTemplate };

export const WEEKDAY_NAMES = ["Pazar", "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi"];
export const WEEKDAY_SHORT = ["Paz", "Pzt", "Sal", "Çar", "Per", "Cum", "Cmt"];

/** Worked share of the expected minutes, in whole percent, never above 100. */
export function attendancePercent(worked: number, expected: number): number {
  if (!(expected > 0) || !(worked > 0)) return 0;
  return Math.min(100, Math.round((worked / expected) * 100));
}

/** "09:07'de başladın · program 09:00", or "henüz sayaç başlatmadın". */
export function todayLine(today: Attendance["today"]): string {
  const first = today?.firstActivityAt ? new Date(today.firstActivityAt) : null;
  const start = first && !Number.isNaN(first.getTime()) ? `${formatTime(first)}'de başladın` : "henüz sayaç başlatmadın";
  return today?.scheduledStart ? `${start} · program ${today.scheduledStart}` : start;
}

/** Hours and minutes of a duration: "38 sa 20 dk", "40 sa", "45 dk". */
export function hoursText(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  const h = Math.floor(m / 60);
  if (h === 0) return `${m} dk`;
  return m % 60 === 0 ? `${h} sa` : `${h} sa ${m % 60} dk`;
}

/** Fixed schedule rows, Monday first. */
export const scheduleRows = (days: readonly ScheduleDay[]): ScheduleDay[] =>
  [...days].sort((a, b) => ((a.weekday + 6) % 7) - ((b.weekday + 6) % 7));

/** Days as the leave balance shows them: "4", "9,5". */
export const dayCount = (n: number): string => n.toLocaleString("tr-TR", { maximumFractionDigits: 1 });
