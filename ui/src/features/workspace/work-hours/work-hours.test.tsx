import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import { fakePlatform } from "@/test/fake-platform";
import WorkHoursScreen from "./WorkHoursScreen";
import { attendancePercent, hoursText, todayLine, type ScheduleTemplate } from "./rules";

describe("work hours rules", () => {
  it.each([
    [0, 2400, 0],
    [1200, 2400, 50],
    [2399, 2400, 100],
    [3000, 2400, 100],
    [100, 0, 0],
  ])("%i of %i minutes is %i %%", (worked, expected, pct) => {
    expect(attendancePercent(worked, expected)).toBe(pct);
  });

  it.each([
    [{ firstActivityAt: "2024-05-13T06:07:00Z", scheduledStart: "09:00" }, "09:07'de başladın · program 09:00"],
    [{ firstActivityAt: "2024-05-13T06:07:00Z", scheduledStart: null }, "09:07'de başladın"],
    [{ firstActivityAt: null, scheduledStart: "08:30" }, "henüz sayaç başlatmadın · program 08:30"],
    [null, "henüz sayaç başlatmadın"],
  ])("today %j reads %j", (today, text) => {
    expect(todayLine(today)).toBe(text);
  });

  it.each([
    [45, "45 dk"],
    [2400, "40 sa"],
    [2300, "38 sa 20 dk"],
  ])("%i minutes read %s", (m, text) => expect(hoursText(m)).toBe(text));
});

const ATTENDANCE = {
  workedMinutes: 3000,
  expectedMinutes: 2400,
  today: { firstActivityAt: null, scheduledStart: "09:00" },
  days: [
    { date: "2024-05-13T00:00:00Z", weekday: 1, status: "late" },
    { date: "2024-05-14T00:00:00Z", weekday: 2, status: "not_expected", isToday: true },
  ],
};
const FIXED: ScheduleTemplate = {
  name: "Ofis",
  isFlexible: false,
  weeklyTargetMinutes: 2400,
  days: [
    { weekday: 6, start: "10:00", end: "16:00", breakMinutes: 30 },
    { weekday: 1, start: "09:00", end: "18:00", breakMinutes: 60 },
  ],
};

const answers = (template: ScheduleTemplate | null, leave: unknown) => ({
  "workHours.attendanceMine": ATTENDANCE,
  "workHours.mySchedule": { template },
  "workHours.myLeave": leave,
  "pomodoro.get": { running: false, startedAt: null, workMin: 50, breakMin: 10 },
});

describe("work hours screen", () => {
  it("shows the capped bar, today, the day labels, a fixed schedule, the leave balance and the disclosure", async () => {
    const platform = fakePlatform(
      answers(FIXED, {
        balanceDays: 9.5,
        annualEntitlementDays: 14,
        requests: [{ id: "1", typeLabel: "Yıllık izin", startDate: "2024-06-03T00:00:00Z", endDate: "2024-06-05T00:00:00Z", days: 3, status: "pending" }],
      }),
    );
    const { container } = renderWithProviders(<WorkHoursScreen />, { handlers: platform.handlers });
    expect(await screen.findByTestId("attendance-percent", {}, { timeout: 5000 })).toHaveTextContent("%100");
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    expect(screen.getByText("henüz sayaç başlatmadın · program 09:00")).toBeInTheDocument();
    expect(screen.getByText("Geç")).toBeInTheDocument();
    expect(screen.getByText("Tatil")).toBeInTheDocument();
    expect(await screen.findByText("9,5")).toBeInTheDocument();
    expect(screen.getByText("Yasal yıllık hakkın: 14 gün (Md 53)")).toBeInTheDocument();
    expect(screen.getByText("Bekliyor")).toBeInTheDocument();
    // Monday before Saturday.
    expect(Array.from(container.querySelectorAll("tbody tr")).map((r) => r.textContent)).toStrictEqual([
      "Pazartesi09:00–18:0060 dk mola",
      "Cumartesi10:00–16:0030 dk mola",
    ]);
    expect(screen.getByText("Aktiflik izleme — şeffaflık")).toBeInTheDocument();
    expect(screen.getByText("Geçmiş tutulmaz; yalnızca en son durumun saklanır.")).toBeInTheDocument();
    expect(screen.getByText("Yasal temel meşru menfaattir (devam takibi) — verilerine her zaman bu ekrandan erişebilirsin.")).toBeInTheDocument();
    expect(screen.getByText(/programındaki çalışma saatleri içinde/)).toBeInTheDocument();
    // Refresh reads work hours and the pomodoro again.
    const before = platform.calls.length;
    fireEvent.click(screen.getByRole("button", { name: "Yenile" }));
    await waitFor(() => expect(platform.calls.length).toBe(before + 4));
  });

  it.each<[string, ScheduleTemplate | null, string]>([
    ["flexible", { name: "Esnek", isFlexible: true, weeklyTargetMinutes: 2400, days: [] }, "Esnek program · haftalık hedef 40 sa"],
    ["none", null, "Sana henüz bir çalışma programı atanmamış."],
  ])("schedule %s", async (_case, template, text) => {
    const platform = fakePlatform(answers(template, { balanceDays: 0, annualEntitlementDays: 0, requests: [] }));
    renderWithProviders(<WorkHoursScreen />, { handlers: platform.handlers });
    expect(await screen.findByText(text, {}, { timeout: 5000 })).toBeInTheDocument();
    expect(await screen.findByText("Henüz izin talebin yok.")).toBeInTheDocument();
    expect(screen.queryByText(/Yasal yıllık hakkın/)).toBeNull();
  });
});
