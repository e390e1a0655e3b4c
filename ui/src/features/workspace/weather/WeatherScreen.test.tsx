import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import { renderWithProviders } from "@/test/render";
import { fakePlatform } from "@/test/stream-platform";
import WeatherScreen, { upcomingShoots } from "./WeatherScreen";

const shoot = (id: string, dueDate: string | null, lat: number | null = 41) => ({
  id, title: `Çekim ${id}`, dueDate, locationName: `Yer ${id}`, locationLat: lat, locationLng: lat === null ? null : 29,
});

describe("upcomingShoots", () => {
  it("keeps shoots due today or later with coordinates, at most 30", () => {
    const now = new Date("2025-06-10T08:00:00+03:00");
    const items = [
      shoot("yesterday", "2025-06-09T20:00:00+03:00"),
      shoot("today-early", "2025-06-10T01:00:00+03:00"),
      shoot("no-coords", "2025-06-11T10:00:00+03:00", null),
      shoot("no-date", null),
      ...Array.from({ length: 35 }, (_, i) => shoot(`later-${i}`, "2025-06-12T10:00:00+03:00")),
    ];
    const kept = upcomingShoots(items, now);
    expect(kept).toHaveLength(30);
    expect(kept[0]!.id).toBe("today-early");
    expect(kept.map((s) => s.id)).not.toContain("yesterday");
    expect(kept.map((s) => s.id)).not.toContain("no-coords");
  });
});

describe("WeatherScreen", () => {
  it("six day tabs from today; the company forecast's day card with its best window", async () => {
    const start = Date.now() - (Date.now() % 3_600_000);
    const hours = Array.from({ length: 120 }, (_, i) => ({
      time: new Date(start + i * 3_600_000).toISOString(), temperature: 18, windSpeed: 3, windGust: 4, visibility: 10,
      precipitationIntensity: 0, precipitationProbability: 5, humidity: 50, cloudCover: 10, cloudBase: null, weatherCode: 1000,
    }));
    const platform = fakePlatform(
      {
        "weather.companyCurrent": () => ({ location: { name: "Şirket Konumu", lat: 40.99, lng: 29.03 }, temperature: 18, weatherCode: 1000 }),
        "weather.forecast": () => ({ hours }),
        "tasks.listShoots": () => ({ items: [], total: 0 }),
      },
      () => ipc,
    );
    const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, ...platform.handlers } });
    renderWithProviders(<WeatherScreen />, { ipc });
    const tabs = await screen.findAllByRole("tab");
    expect(tabs).toHaveLength(6);
    expect(tabs[0]!.textContent).toContain("Bugün");
    fireEvent.click(tabs[1]!);
    await waitFor(() => expect(screen.getByText("En Uygun: 06:00 – 21:00 (15 saat)")).toBeTruthy());
    expect(screen.getAllByText("Uçuşa Uygun").length).toBeGreaterThan(1);
    expect(platform.calls.find(([p]) => p === "weather.forecast")?.[1]).toEqual({ lat: 40.99, lng: 29.03, hours: 120 });
    expect(platform.calls.find(([p]) => p === "tasks.listShoots")?.[1]).toEqual({ limit: 100 });
  });

  it("a company without a location asks for a shoot instead of failing", async () => {
    const platform = fakePlatform(
      {
        "weather.companyCurrent": () => ({ temperature: -0.4, weatherCode: 1000 }),
        "tasks.listShoots": () => ({ items: [], total: 0 }),
      },
      () => ipc,
    );
    const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, ...platform.handlers } });
    renderWithProviders(<WeatherScreen />, { ipc });
    expect(await screen.findByText("Şirket konumu tanımlı değil; bir çekim konumu seçin.")).toBeTruthy();
    expect(platform.calls.some(([p]) => p === "weather.forecast")).toBe(false);
  });
});
