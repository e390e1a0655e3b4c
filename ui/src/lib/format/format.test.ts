import { describe, expect, it } from "vitest";
import { formatClock, formatElapsed, formatMinutes, formatMinutesTotal, notificationAge, whatsappAge } from "./ages";
import { formatDate, formatDateTime, formatDayMonth, formatTime, isSameIstanbulDay, istanbulParts } from "./datetime";
import { formatAttachmentSize, formatTransferSize } from "./sizes";
import {
  attendanceLabel,
  capitalizeWords,
  feedbackCategoryLabel,
  leaveStatusLabel,
  priorityLabel,
  taskStatusLabel,
  taskTypeLabel,
} from "./vocabulary";

describe("size formats", () => {
  it.each([
    [0, "0 B", "0 B"],
    [1023, "1023 B", "1023 B"],
    [1024, "1 KB", "1.0 KB"],
    [1536, "2 KB", "1.5 KB"],
    [1_048_575, "1024 KB", "1024.0 KB"],
    [1_048_576, "1.0 MB", "1.0 MB"],
    [1_073_741_823, "1024.0 MB", "1024.0 MB"],
    [1_073_741_824, "1.0 GB", "1024.0 MB"],
    [5_905_580_032, "5.5 GB", "5632.0 MB"],
  ])("%d bytes: transfer %s, attachment %s", (bytes, transfer, attachment) => {
    expect(formatTransferSize(bytes)).toBe(transfer);
    expect(formatAttachmentSize(bytes)).toBe(attachment);
  });
});

describe("Istanbul dates", () => {
  // 21:30 UTC is already the next day in Istanbul (UTC+3).
  const lateUtc = new Date("2024-05-13T21:30:00Z");

  it("formats in Istanbul time whatever the machine's zone", () => {
    expect([formatDate(lateUtc), formatTime(lateUtc), formatDateTime(lateUtc)]).toStrictEqual([
      "14.05.2024",
      "00:30",
      "14.05.2024 00:30",
    ]);
    expect(formatDayMonth("2024-01-05T10:00:00Z")).toBe("5 Oca");
    expect(istanbulParts(lateUtc)).toStrictEqual({ year: 2024, month: 5, day: 14, hour: 0, minute: 30, weekday: 2 });
    expect(isSameIstanbulDay(lateUtc, "2024-05-13T20:59:00Z")).toBe(false);
    expect(isSameIstanbulDay(lateUtc, "2024-05-14T20:59:00Z")).toBe(true);
  });

  it("shows a dash for an invalid date", () => {
    expect(formatDate("not a date")).toBe("—");
  });
});

describe("relative ages", () => {
  const now = Date.parse("2024-05-20T12:00:00Z");
  it.each([
    [0, "Az önce", "Şimdi"],
    [-5_000, "Az önce", "Şimdi"], // a server clock slightly ahead
    [59_999, "Az önce", "Şimdi"],
    [60_000, "1 dk önce", "1 dk"],
    [59 * 60_000 + 59_999, "59 dk önce", "59 dk"],
    [3_600_000, "1 sa önce", "1 sa"],
    [86_399_999, "23 sa önce", "23 sa"],
    [86_400_000, "1 gün önce", "1 gün"],
    [7 * 86_400_000 - 1, "6 gün önce", "6 gün"],
    [7 * 86_400_000, "13.05.2024", "13.05.2024"],
  ])("%d ms ago: notification %s, WhatsApp %s", (ago, notification, whatsapp) => {
    const at = new Date(now - ago);
    expect(notificationAge(at, now)).toBe(notification);
    expect(whatsappAge(at, now)).toBe(whatsapp);
  });
});

describe("durations", () => {
  it.each([
    [0, "00:00", "00:00:00"],
    [59_999, "00:59", "00:00:59"],
    [3_599_000, "59:59", "00:59:59"],
    [3_600_000, "1:00:00", "01:00:00"],
    [36_061_000, "10:01:01", "10:01:01"],
    [-1_000, "00:00", "00:00:00"],
    // An unreadable start (new Date("garbage") - now).
    [Number.NaN, "--:--", "--:--:--"],
  ])("%d ms: strip %s, counter %s", (elapsed, strip, counter) => {
    expect(formatElapsed(elapsed)).toBe(strip);
    expect(formatClock(elapsed)).toBe(counter);
  });

  it.each([
    [0, "0 dk", "0 dk"],
    [59, "59 dk", "59 dk"],
    [60, "1 sa 0 dk", "1 sa"],
    [125, "2 sa 5 dk", "2 sa 5 dk"],
  ])("%d minutes: %s, total %s", (minutes, single, total) => {
    expect(formatMinutes(minutes)).toBe(single);
    expect(formatMinutesTotal(minutes)).toBe(total);
  });
});

describe("vocabulary labels", () => {
  it.each([
    [taskStatusLabel, "client_review", "Müşteri Onayı"],
    [taskStatusLabel, "wrapped", "Çekildi"],
    [taskStatusLabel, null, "Yapılacak"],
    [taskStatusLabel, "", "Yapılacak"],
    [taskStatusLabel, "on_hold", "On Hold"],
    [taskTypeLabel, "ad_plan", "Reklam Planı"],
    [taskTypeLabel, undefined, "Genel"],
    [priorityLabel, undefined, "Orta"],
    [priorityLabel, "urgent", "Acil"],
    [attendanceLabel, "off", "—"],
    [attendanceLabel, "half-day_remote", "Half Day Remote"],
    [leaveStatusLabel, "rejected", "Reddedildi"],
    [feedbackCategoryLabel, "feature_request", "Öneri"],
    // Inherited object members are not labels.
    [taskStatusLabel, "constructor", "Constructor"],
  ])("%#: %s", (label, value, expected) => {
    expect(label(value)).toBe(expected);
  });

  it("capitalises without the Turkish dotted capital I", () => {
    expect(capitalizeWords("in_review")).toBe("In Review");
  });
});
