import { num, object } from "../input.ts";
import type { Registry } from "../rpc.ts";
import type { ScheduleTemplate } from "../types.ts";
import { DAY, istanbulAt, istanbulParts } from "../util.ts";

const hhmm = (s: string) => {
  const [h, m] = s.split(":");
  return (Number(h) || 0) * 60 + (Number(m) || 0);
};

// A fixed pattern per weekday so every attendance label shows up during a week.
const PAST_PATTERN: Record<number, { status: string; lateBy: number; leaveEarly: number }> = {
  1: { status: "on_time", lateBy: -5, leaveEarly: 0 },
  2: { status: "late", lateBy: 25, leaveEarly: 0 },
  3: { status: "early_leave", lateBy: 0, leaveEarly: 90 },
  4: { status: "missed", lateBy: 0, leaveEarly: 0 },
  5: { status: "leave", lateBy: 0, leaveEarly: 0 },
  6: { status: "on_time", lateBy: 0, leaveEarly: 0 },
};

function attendance(template: ScheduleTemplate | null, now: Date) {
  const today = istanbulParts(now);
  const mondayOffset = -((today.weekday + 6) % 7);
  const days = [];
  let worked = 0;
  let expected = 0;
  let todayInfo: { firstActivityAt: Date | null; scheduledStart: string | null } = { firstActivityAt: null, scheduledStart: null };
  for (let i = 0; i < 7; i++) {
    const offset = mondayOffset + i;
    const date = istanbulAt(now, offset, 0);
    const weekday = (i + 1) % 7;
    const entry = template && !template.isFlexible ? template.days.find((d) => d.weekday === weekday) : undefined;
    const expectedMin = entry ? hhmm(entry.end) - hhmm(entry.start) - entry.breakMinutes : 0;
    let status: string;
    let workedMin = 0;
    let firstActivityAt: Date | null = null;
    if (template?.isFlexible) {
      status = weekday === 0 || weekday === 6 ? "off" : "flexible";
      if (offset < 0 && status === "flexible") workedMin = 450 + i * 10;
      if (offset === 0 && status === "flexible") firstActivityAt = istanbulAt(now, 0, 9, 40);
    } else if (!entry) {
      status = template ? "not_expected" : "off";
    } else if (offset > 0) {
      status = "off";
    } else if (offset === 0) {
      const startMin = hhmm(entry.start) + 7;
      firstActivityAt = today.minutes >= startMin ? istanbulAt(now, 0, Math.floor(startMin / 60), startMin % 60) : null;
      status = firstActivityAt ? "on_time" : "off";
      workedMin = firstActivityAt ? Math.max(0, Math.min(today.minutes, hhmm(entry.end)) - startMin) : 0;
    } else {
      const p = PAST_PATTERN[weekday]!;
      status = p.status;
      if (status !== "missed" && status !== "leave") {
        const start = hhmm(entry.start) + p.lateBy;
        firstActivityAt = istanbulAt(now, offset, Math.floor(start / 60), start % 60);
        workedMin = hhmm(entry.end) - p.leaveEarly - start - entry.breakMinutes;
      }
    }
    if (offset <= 0) {
      worked += workedMin;
      if (status !== "leave") expected += expectedMin;
    }
    if (offset === 0) todayInfo = { firstActivityAt, scheduledStart: entry?.start ?? null };
    days.push({ date, weekday, status, workedMinutes: workedMin, expectedMinutes: expectedMin, firstActivityAt, isToday: offset === 0 });
  }
  if (template?.isFlexible) expected = Math.round((template.weeklyTargetMinutes * Math.min(5, today.weekday === 0 ? 5 : today.weekday)) / 5);
  return {
    weekStart: istanbulAt(now, mondayOffset, 0),
    workedMinutes: worked,
    expectedMinutes: expected,
    today: todayInfo,
    days,
  };
}

export const procedures: Registry = {
  "workHours.mySchedule": { handler: (_i, { state, user }) => ({ template: state.schedules[user.id] ?? null }) },

  "workHours.attendanceMine": {
    handler: (_i, { state, user, now }) => attendance(state.schedules[user.id] ?? null, now),
  },

  "workHours.myLeave": {
    handler: (_i, { state, user }) => {
      const balance = state.leaveBalances[user.id] ?? { balanceDays: 0, usedDays: 0, annualEntitlementDays: 0 };
      const requests = state.leaveRequests
        .filter((r) => r.userId === user.id)
        .sort((a, b) => b.startDate.getTime() - a.startDate.getTime());
      return { ...balance, requests: requests.slice(0, 5), totalRequests: requests.length };
    },
  },

  "pomodoro.get": { handler: (_i, { state }) => ({ ...state.pomodoro }) },

  "presence.report": {
    mutates: true,
    handler: (input, { state, user, now }) => {
      const idleSeconds = num(object(input), "idleSeconds", { min: 0, max: 365 * DAY / 1000 });
      const status = idleSeconds >= 300 ? "idle" : "active";
      state.presence[user.id] = { idleSeconds, status, reportedAt: now };
      return { success: true, status };
    },
  },
};
