import { describe, expect, it } from "vitest";
import {
  assessHour,
  bestWindow,
  dayKeys,
  summarizeDay,
  weatherCodeLabel,
  windowText,
  type HourForecast,
  type Verdict,
} from "./drone";

// A calm, clear hour: nothing triggers.
const calm = (time = new Date("2025-06-10T09:00:00+03:00"), patch: Partial<HourForecast> = {}): HourForecast => ({
  time,
  temperature: 20,
  windSpeed: 3,
  windGust: 4,
  visibility: 10,
  precipitationIntensity: 0,
  precipitationProbability: 5,
  humidity: 50,
  cloudCover: 20,
  cloudBase: 1.2,
  weatherCode: 1000,
  ...patch,
});

describe("assessHour: every bound on both sides", () => {
  it.each<[string, Partial<HourForecast>, Verdict]>([
    ["wind 10.7 is only risky", { windSpeed: 10.7 }, "riskli"],
    ["wind 10.71 is unsuitable", { windSpeed: 10.71 }, "uygunsuz"],
    ["wind 8 is risky", { windSpeed: 8 }, "riskli"],
    ["wind 7.99 is fine", { windSpeed: 7.99 }, "uygun"],
    ["gust 12 is only risky", { windGust: 12 }, "riskli"],
    ["gust 12.01 is unsuitable", { windGust: 12.01 }, "uygunsuz"],
    ["gust 10 is risky", { windGust: 10 }, "riskli"],
    ["gust 9.99 is fine", { windGust: 9.99 }, "uygun"],
    ["visibility 1 is only risky", { visibility: 1 }, "riskli"],
    ["visibility 0.99 is unsuitable", { visibility: 0.99 }, "uygunsuz"],
    ["visibility 3 is fine", { visibility: 3 }, "uygun"],
    ["visibility 2.99 is risky", { visibility: 2.99 }, "riskli"],
    ["no precipitation is fine", { precipitationIntensity: 0 }, "uygun"],
    ["any precipitation is unsuitable", { precipitationIntensity: 0.01 }, "uygunsuz"],
    ["probability 70 is only risky", { precipitationProbability: 70 }, "riskli"],
    ["probability 71 is unsuitable", { precipitationProbability: 71 }, "uygunsuz"],
    ["probability 30 is risky", { precipitationProbability: 30 }, "riskli"],
    ["probability 29 is fine", { precipitationProbability: 29 }, "uygun"],
    ["0 °C is only risky", { temperature: 0 }, "riskli"],
    ["-0.1 °C is unsuitable", { temperature: -0.1 }, "uygunsuz"],
    ["40 °C is only risky", { temperature: 40 }, "riskli"],
    ["40.1 °C is unsuitable", { temperature: 40.1 }, "uygunsuz"],
    ["5 °C is fine", { temperature: 5 }, "uygun"],
    ["4.9 °C is risky", { temperature: 4.9 }, "riskli"],
    ["35 °C is fine", { temperature: 35 }, "uygun"],
    ["35.1 °C is risky", { temperature: 35.1 }, "riskli"],
    ["cloud base 0.12 is only risky", { cloudBase: 0.12 }, "riskli"],
    ["cloud base 0.119 is unsuitable", { cloudBase: 0.119 }, "uygunsuz"],
    ["cloud base 0.15 is fine", { cloudBase: 0.15 }, "uygun"],
    ["cloud base 0.149 is risky", { cloudBase: 0.149 }, "riskli"],
    ["an unknown cloud base counts for nothing", { cloudBase: null }, "uygun"],
  ])("%s", (_name, patch, verdict) => {
    const a = assessHour(calm(undefined, patch));
    expect(a.verdict).toBe(verdict);
    expect(a.reasons).toHaveLength(verdict === "uygun" ? 0 : 1);
  });

  it("one line per triggered measure, at its worse level; the worst measure decides the hour", () => {
    const a = assessHour(calm(undefined, { windSpeed: 11.5, windGust: 10.5, visibility: 2 }));
    expect(a.verdict).toBe("uygunsuz");
    expect(a.reasons.map((r) => [r.measure, r.level])).toEqual([
      ["windSpeed", "uygunsuz"],
      ["windGust", "riskli"],
      ["visibility", "riskli"],
    ]);
    expect(a.reasons[0]!.text).toBe("Rüzgar hızı 11,5 m/s — güvenli sınırın üzerinde (>10,7 m/s)");
  });
});

const at = (hhmm: string, day = "2025-06-10") => new Date(`${day}T${hhmm}:00+03:00`);
const hoursOf = (spec: Record<string, Partial<HourForecast>>, from = 0, to = 23, day = "2025-06-10") =>
  Array.from({ length: to - from + 1 }, (_, i) => {
    const hh = String(from + i).padStart(2, "0");
    return calm(at(`${hh}:00`, day), spec[hh] ?? {});
  });
const bad: Partial<HourForecast> = { precipitationIntensity: 1 };

describe("bestWindow", () => {
  it.each<[string, HourForecast[], string | null]>([
    ["a whole fine day is cut to 06:00–20:00 starts", hoursOf({}), "En Uygun: 06:00 – 21:00 (15 saat)"],
    [
      "the longest run wins",
      hoursOf({ "09": bad, "15": bad }),
      "En Uygun: 10:00 – 15:00 (5 saat)",
    ],
    [
      "of two equal runs the first wins",
      hoursOf({ "06": bad, "10": bad, "14": bad, "15": bad, "16": bad, "17": bad, "18": bad, "19": bad, "20": bad }),
      "En Uygun: 07:00 – 10:00 (3 saat)",
    ],
    [
      "a missing hour breaks a run",
      [...hoursOf({}, 6, 8), ...hoursOf({}, 10, 11)],
      "En Uygun: 06:00 – 09:00 (3 saat)",
    ],
    ["a risky hour breaks a run", hoursOf({ "07": { windSpeed: 9 } }, 6, 10), "En Uygun: 08:00 – 11:00 (3 saat)"],
    ["05:00 and 21:00 starts never count", hoursOf({}, 21, 23).concat(hoursOf({}, 0, 5)), null],
    ["a run may start at 20:00 and end at 21:00", hoursOf({}, 20, 23), "En Uygun: 20:00 – 21:00 (1 saat)"],
    ["no suitable hour: no window", hoursOf({}, 6, 20).map((h) => ({ ...h, windSpeed: 12 })), null],
  ])("%s", (_name, hours, expected) => {
    const w = bestWindow(hours);
    expect(w ? windowText(w) : null).toBe(expected);
  });

  it("works on unsorted hours", () => {
    const w = bestWindow(hoursOf({ "12": bad }, 6, 20).reverse());
    expect(w && windowText(w)).toBe("En Uygun: 13:00 – 21:00 (8 saat)");
  });
});

describe("summarizeDay", () => {
  it("figures, the worst hour as verdict, the commonest code and one reason per condition", () => {
    const hours = [
      calm(at("06:00"), { temperature: 10, windSpeed: 2, humidity: 80, visibility: 0.8, cloudCover: 90, weatherCode: 2000 }),
      calm(at("07:00"), { temperature: 12, windSpeed: 8.5, humidity: 70, visibility: 2.5, cloudCover: 60, weatherCode: 2100 }),
      calm(at("08:00"), { temperature: 16, windSpeed: 9.5, humidity: 60, visibility: 9.7, cloudCover: 30, weatherCode: 2100, precipitationProbability: 40 }),
      calm(at("09:00"), { temperature: 18, windSpeed: 4, humidity: 50, visibility: 10, cloudCover: 20, weatherCode: 1000 }),
    ];
    const d = summarizeDay(hours)!;
    expect(d.verdict).toBe("uygunsuz");
    expect([d.minTemperature, d.maxTemperature, d.maxWind, d.maxPrecipitationProbability]).toEqual([10, 18, 9.5, 40]);
    expect(d.avgWind).toBeCloseTo(6);
    expect(d.avgHumidity).toBeCloseTo(65);
    expect(d.avgVisibility).toBeCloseTo(5.75);
    expect(d.avgCloudCover).toBeCloseTo(50);
    expect(d.weatherCode).toBe(2100);
    // Wind was risky twice: one line, quoting the stronger hour. Unsuitable lines come first.
    expect(d.reasons.map((r) => `${r.measure}:${r.level}`)).toEqual([
      "visibility:uygunsuz",
      "windSpeed:riskli",
      "visibility:riskli",
      "precipitationProbability:riskli",
    ]);
    expect(d.reasons[1]!.text).toContain("9,5 m/s");
    expect(d.window && windowText(d.window)).toBe("En Uygun: 09:00 – 10:00 (1 saat)");
    expect(d.dayKey).toBe("2025-06-10");
  });

  it("a tie of codes goes to the one seen first; a day without hours has no card", () => {
    const d = summarizeDay([calm(at("10:00"), { weatherCode: 1001 }), calm(at("11:00"), { weatherCode: 1000 })])!;
    expect(d.weatherCode).toBe(1001);
    expect(d.verdict).toBe("uygun");
    expect(summarizeDay([])).toBeNull();
  });
});

describe("dayKeys", () => {
  it("six Istanbul days from the day of now, across a month end", () => {
    // 22:30 UTC on 31 May is already 1 June in Istanbul.
    expect(dayKeys(new Date("2025-05-31T22:30:00Z"))).toEqual([
      "2025-06-01", "2025-06-02", "2025-06-03", "2025-06-04", "2025-06-05", "2025-06-06",
    ]);
  });
});

describe("weatherCodeLabel", () => {
  it.each([
    [0, "Bilinmiyor"],
    [1000, "Açık"],
    [1001, "Bulutlu"],
    [2100, "Hafif Sisli"],
    [4201, "Şiddetli Yağmur"],
    [6201, "Şiddetli Dondurucu Yağmur"],
    [7102, "Hafif Buz Taneleri"],
    [8000, "Gök Gürültülü Fırtına"],
    [3000, "Bilinmiyor"],
    [null, "Bilinmiyor"],
  ])("%s → %s", (code, label) => {
    expect(weatherCodeLabel(code)).toBe(label);
  });
});

describe("reason texts", () => {
  it.each<[string, Partial<HourForecast>, string]>([
    ["gust", { windGust: 12.1 }, "Rüzgar hamlesi 12,1 m/s"],
    ["visibility", { visibility: 0.5 }, "Görüş mesafesi 0,5 km"],
    ["rain", { precipitationIntensity: 0.25 }, "Yağış 0,25 mm/saat"],
  ])("%s is written with the Turkish decimal comma", (_name, patch, text) => {
    const r = assessHour(calm(undefined, patch)).reasons[0]!.text;
    expect(r).toContain(text);
    expect(r).not.toMatch(/\d\.\d/);
  });
});
