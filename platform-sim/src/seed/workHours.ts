import type { LeaveBalance, LeaveRequest, Pomodoro, ScheduleTemplate } from "../types.ts";
import { DAY, MINUTE } from "../util.ts";
import { USER_IDS as U } from "./users.ts";

const weekdays = (days: number[], start: string, end: string, breakMinutes: number) =>
  days.map((weekday) => ({ weekday, start, end, breakMinutes }));

export function seedSchedules(): Record<string, ScheduleTemplate | null> {
  return {
    [U.owner]: { name: "Esnek — 40 saat", isFlexible: true, weeklyTargetMinutes: 2400, days: [] },
    [U.designer]: { name: "Ofis 09:00–18:00", isFlexible: false, weeklyTargetMinutes: 2400, days: weekdays([1, 2, 3, 4, 5], "09:00", "18:00", 60) },
    [U.crew]: {
      name: "Saha ekibi (Cumartesi dahil)",
      isFlexible: false,
      weeklyTargetMinutes: 2520,
      days: [...weekdays([1, 2, 3, 4, 5], "08:30", "17:30", 60), { weekday: 6, start: "10:00", end: "16:00", breakMinutes: 30 }],
    },
    [U.approver]: null,
    [U.writer]: null,
  };
}

export function seedPomodoro(now: Date): Pomodoro {
  return { running: true, startedAt: new Date(now.getTime() - 12 * MINUTE), workMin: 50, breakMin: 10 };
}

export function seedLeave(now: Date): { requests: LeaveRequest[]; balances: Record<string, LeaveBalance> } {
  const day = (offset: number) => new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()) + offset * DAY);
  const req = (id: string, userId: string, type: string, typeLabel: string, start: number, days: number, status: LeaveRequest["status"], note: string | null): LeaveRequest => ({
    id, userId, type, typeLabel, startDate: day(start), endDate: day(start + days - 1), days, status, note, createdAt: day(Math.min(start, 0) - 7),
  });
  return {
    requests: [
      req("lv_1", U.crew, "annual", "Yıllık izin", 21, 3, "pending", "Aile ziyareti"),
      req("lv_2", U.crew, "annual", "Yıllık izin", -40, 5, "approved", null),
      req("lv_3", U.crew, "sick", "Hastalık izni", -70, 2, "approved", "Rapor eklendi"),
      req("lv_4", U.crew, "unpaid", "Ücretsiz izin", -100, 1, "rejected", null),
      req("lv_5", U.crew, "annual", "Yıllık izin", -150, 2, "approved", null),
      req("lv_6", U.crew, "excuse", "Mazeret izni", -200, 1, "approved", null),
      req("lv_7", U.designer, "annual", "Yıllık izin", 10, 2, "approved", null),
    ],
    balances: {
      [U.owner]: { balanceDays: 20, usedDays: 0, annualEntitlementDays: 20 },
      [U.approver]: { balanceDays: 9.5, usedDays: 4.5, annualEntitlementDays: 14 },
      [U.designer]: { balanceDays: 12, usedDays: 2, annualEntitlementDays: 14 },
      [U.crew]: { balanceDays: 4, usedDays: 10, annualEntitlementDays: 14 },
      [U.writer]: { balanceDays: 0, usedDays: 0, annualEntitlementDays: 0 },
    },
  };
}
