import { Bell, CircleX, Clock, Currency, Folder, Share2, Shield, Sparkles, TriangleAlert } from "lucide-react";
import { describe, expect, it } from "vitest";
import type { ActiveTimer, PlatformNotification, ScheduleTemplate } from "../api/procedures";
import { arrivalNotices, newArrivals, notificationSound } from "./arrivals";
import { countBadgeText, notificationLook } from "./notification-types";
import { pomodoroPayload } from "./pomodoro";
import { decideTimer } from "./timer";
import { clockMinutes, isWorkingTime } from "./working-hours";

const item = (id: number, isRead = false, message?: string): PlatformNotification => ({
  id,
  userId: "u",
  type: "system",
  title: `Bildirim ${id}`,
  ...(message ? { message } : {}),
  isRead,
  readAt: null,
  createdAt: new Date(0),
});

describe("desktop notifications for new arrivals", () => {
  it.each([
    ["first count after sign-in", null, 40, 0],
    ["a rise", 2, 7, 5],
    ["unchanged", 3, 3, 0],
    ["a fall (read elsewhere)", 5, 2, 0],
  ])("%s: %s → %s asks for %s items", (_what, previous, next, n) => {
    expect(newArrivals(previous, next)).toBe(n);
  });

  // Seven unread among the latest twenty, newest first, with read ones in between.
  const latest = [item(20), item(19, true), item(18, false, "Ayrıntı"), item(17), item(16), item(15, true), item(14), item(13), item(12)];

  it("2 → 7 with five unread among the latest: one summary with k = 5", () => {
    expect(arrivalNotices(latest, newArrivals(2, 7))).toStrictEqual([{ title: "Melvora", body: "5 yeni bildiriminiz var" }]);
  });

  it("2 → 4: one notice per item, the message as body when there is one", () => {
    expect(arrivalNotices(latest, newArrivals(2, 4))).toStrictEqual([
      { title: "Bildirim 20" },
      { title: "Bildirim 18", body: "Ayrıntı" },
    ]);
  });

  it("a summary counts only what was kept: three unread left make three notices", () => {
    expect(arrivalNotices([item(1), item(2, true), item(3), item(4)], 6)).toHaveLength(3);
    expect(arrivalNotices([item(1, true)], 2)).toStrictEqual([]);
  });

  it.each([
    ["linux", "message-new-instant"],
    ["windows", "Default"],
    ["macos", "default"],
  ] as const)("sound on %s is %s", (platform, sound) => expect(notificationSound(platform)).toBe(sound));
});

describe("timer announcements", () => {
  const timer = (id: string, title = "Lansman afişi"): ActiveTimer => ({
    id,
    taskId: 7,
    taskTitle: title,
    startedAt: new Date("2025-03-01T09:00:00Z"),
    estimatedMinutes: 60,
    totalMinutes: 10,
  });
  const start = Date.parse("2025-03-01T09:00:00Z");

  it.each([
    ["nothing read yet", null, true, undefined, null, null],
    ["no timer, none announced", null, true, null, null, null],
    ["a timer starts", null, true, timer("log_1"), { active: true, startedAtMs: start, taskTitle: "Lansman afişi" }, "log_1"],
    ["the same timer again", "log_1", true, timer("log_1", "yeni ad"), null, "log_1"],
    ["another timer", "log_1", true, timer("log_2"), { active: true, startedAtMs: start, taskTitle: "Lansman afişi" }, "log_2"],
    ["it stops", "log_2", true, null, { active: false }, null],
    ["sign-out with one announced", "log_2", false, timer("log_2"), { active: false }, null],
    ["sign-out with none announced", null, false, undefined, null, null],
  ] as const)("%s", (_what, announced, signedIn, answer, announce, after) => {
    expect(decideTimer(announced, signedIn, answer)).toStrictEqual({ announce, announced: after });
  });
});

describe("working hours (Istanbul)", () => {
  const fixed: ScheduleTemplate = {
    name: "Ofis",
    isFlexible: false,
    weeklyTargetMinutes: 2400,
    days: [
      { weekday: 1, start: "09:00", end: "18:00", breakMinutes: 60 },
      { weekday: 6, start: "10", end: "16:30", breakMinutes: 0 },
    ],
  };
  const flexible: ScheduleTemplate = { ...fixed, isFlexible: true, days: [] };
  // 2025-03-01 is a Saturday; Istanbul is UTC+3 all year.
  it.each([
    ["Sunday noon, no template", "2025-03-02T09:00:00Z", null, false],
    ["Saturday 19:59, no template", "2025-03-01T16:59:00Z", null, true],
    ["Saturday 20:00, no template", "2025-03-01T17:00:00Z", null, false],
    ["Monday 07:59, flexible", "2025-03-03T04:59:00Z", flexible, false],
    ["Monday 08:00, flexible", "2025-03-03T05:00:00Z", flexible, true],
    ["Monday 08:59, fixed 09:00–18:00", "2025-03-03T05:59:00Z", fixed, false],
    ["Monday 09:00, fixed", "2025-03-03T06:00:00Z", fixed, true],
    ["Monday 18:00, fixed", "2025-03-03T15:00:00Z", fixed, false],
    ["Tuesday, fixed without an entry", "2025-03-04T08:00:00Z", fixed, false],
    ["Saturday 10:00, entry \"10\" (minutes missing)", "2025-03-01T07:00:00Z", fixed, true],
    ["Saturday 16:29, fixed", "2025-03-01T13:29:00Z", fixed, true],
    // 21:30 UTC on Friday is already Saturday 00:30 in Istanbul.
    ["Istanbul's day, not UTC's", "2025-02-28T21:30:00Z", { ...fixed, days: [{ weekday: 6, start: "00:00", end: "01:00", breakMinutes: 0 }] }, true],
  ] as [string, string, ScheduleTemplate | null, boolean][])("%s", (_what, at, template, inside) => {
    expect(isWorkingTime(new Date(at), template)).toBe(inside);
  });

  it.each([
    ["09:30", 570],
    ["9", 540],
    ["", 0],
    ["x:15", 15],
  ])("%s is %s minutes", (text, minutes) => expect(clockMinutes(text)).toBe(minutes));
});

describe("list looks", () => {
  it.each([
    ["invoice_due", "warning", Clock],
    ["domain_zone_pending_stale", "warning", Bell],
    ["tls_certificate_renewal_blocked", "warning", Shield],
    ["task_revision_requested", "warning", TriangleAlert],
    ["brand_suggestion_pending", "info", Sparkles],
    ["task_assigned", "info", Folder],
    ["lead_received", "info", Bell],
    ["hosting_renewal_proforma_failed", "destructive", TriangleAlert],
    ["quote_rejected", "destructive", CircleX],
    ["wordpress_site_offline", "destructive", Bell],
    ["task_published", "success", Share2],
    ["payment_received", "success", Currency],
    ["project_update", "primary", Folder],
    ["task_assigned_partner", "muted", Folder],
    ["system", "muted", Bell],
    ["something_new", "muted", Bell],
    ["toString", "muted", Bell],
  ])("%s: %s", (type, tone, icon) => {
    expect(notificationLook(type)).toStrictEqual({ tone, icon });
  });

  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [2500, "99+"],
  ])("count %s reads %s", (n, text) => expect(countBadgeText(n)).toBe(text));
});

describe("pomodoro record for the tray", () => {
  it.each([
    [{ running: true, startedAt: new Date(1000), workMin: 50, breakMin: 10 }, { running: true, startedAtMs: 1000, workMin: 50, breakMin: 10 }],
    [{ running: false, startedAt: null, workMin: 25, breakMin: 5 }, { running: false, startedAtMs: null, workMin: 25, breakMin: 5 }],
    [{ running: true, startedAt: "bozuk", workMin: -3, breakMin: 2.5 }, { running: true, startedAtMs: null, workMin: 0, breakMin: 2 }],
  ])("%o", (input, payload) => expect(pomodoroPayload(input)).toStrictEqual(payload));
});
