import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderWithProviders } from "@/test/render";
import { buildConfig } from "@/lib/build-config";
import { fakePlatform } from "@/test/fake-platform";
import DashboardScreen from "./DashboardScreen";
import { greetingAt, greetingForHour, priorityTasks, upcomingDeadlines, type DashboardTask } from "./rules";

const t = (id: number, extra: Partial<DashboardTask> = {}): DashboardTask => ({ id, title: `Görev ${id}`, ...extra });

describe("dashboard rules", () => {
  it.each([
    [4, "İyi geceler"],
    [5, "Günaydın"],
    [10, "Günaydın"],
    [11, "İyi günler"],
    [17, "İyi günler"],
    [18, "İyi akşamlar"],
    [21, "İyi akşamlar"],
    [22, "İyi geceler"],
    [0, "İyi geceler"],
  ])("hour %i greets with %s", (hour, text) => {
    expect(greetingForHour(hour)).toBe(text);
  });

  it("the greeting follows Istanbul time, not the machine's", () => {
    // 02:30 UTC is 05:30 in Istanbul.
    expect(greetingAt(Date.UTC(2024, 4, 13, 2, 30))).toBe("Günaydın");
    expect(greetingAt(Date.UTC(2024, 4, 13, 1, 59))).toBe("İyi geceler");
  });

  it("priority tasks: urgent before high, done ones left out, at most five", () => {
    const urgent = [t(1), t(2, { status: "done" }), t(3)];
    const high = [t(4), t(5), t(6), t(7)];
    expect(priorityTasks(urgent, high).map((x) => x.id)).toStrictEqual([1, 3, 4, 5, 6]);
  });

  it("upcoming deadlines: not done, with a due date, soonest first, at most five", () => {
    const recent = [
      t(1, { dueDate: "2024-05-20T10:00:00Z" }),
      t(2, { dueDate: null }),
      t(3, { dueDate: "2024-05-14T10:00:00Z", status: "done" }),
      t(4, { dueDate: new Date("2024-05-10T10:00:00Z") }),
      t(5, { dueDate: "2024-05-18T10:00:00Z" }),
      t(6, { dueDate: "2024-05-30T10:00:00Z" }),
      t(7, { dueDate: "2024-05-25T10:00:00Z" }),
      t(8, { dueDate: "2024-06-25T10:00:00Z" }),
    ];
    expect(upcomingDeadlines(recent).map((x) => x.id)).toStrictEqual([4, 5, 1, 7, 6]);
  });
});

describe("dashboard screen", () => {
  it("reads the three lists and the stats, and shows counts and lists", async () => {
    const platform = fakePlatform({
      "tasks.list": (input: unknown) => {
        const i = input as { priority?: string };
        if (i.priority === "urgent") return { items: [t(1, { priority: "urgent" })], total: 1 };
        if (i.priority === "high") return { items: [t(2, { priority: "high", status: "done" }), t(3, { priority: "high" })], total: 2 };
        return { items: [t(1, { dueDate: "2099-01-02T09:00:00Z" }), t(4, { dueDate: "2000-01-01T09:00:00Z" })], total: 7 };
      },
      "tasks.stats": { doneToday: 2, overdue: 1 },
    });
    renderWithProviders(<DashboardScreen />, { handlers: platform.handlers });
    expect(await screen.findByText("7")).toBeInTheDocument();
    expect(screen.getByText(`${buildConfig.productName} masaüstü uygulamasına hoş geldiniz.`)).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Kontrol Paneli", level: 1 })).toBeInTheDocument();
    expect(screen.getByText(/, Ayşe Yılmaz$/)).toBeInTheDocument();
    expect(await screen.findByText("Acil")).toBeInTheDocument();
    expect(screen.getByText("Yüksek")).toBeInTheDocument();
    expect(screen.getByText(/^Gecikti · 01\.01\.2000$/)).toBeInTheDocument();
    expect(screen.getByText("02.01.2099")).toBeInTheDocument();
    expect(platform.calls.map((c) => [c.procedure, c.input]).sort()).toStrictEqual(
      [
        ["tasks.list", { status: "all", limit: 20 }],
        ["tasks.list", { status: "all", priority: "urgent", limit: 5 }],
        ["tasks.list", { status: "all", priority: "high", limit: 5 }],
        ["tasks.stats", undefined],
      ].sort(),
    );
  });

  it("with no tasks shows the empty texts", async () => {
    const platform = fakePlatform({ "tasks.list": { items: [], total: 0 }, "tasks.stats": { doneToday: 0, overdue: 0 } });
    renderWithProviders(<DashboardScreen />, { handlers: platform.handlers });
    expect(await screen.findByText("Henüz görev bulunmuyor")).toBeInTheDocument();
    expect(screen.getByText("Web panelinden görev oluşturduğunuzda burada görünecek.")).toBeInTheDocument();
  });
});
