// Drone-flight rules over an hourly forecast: each hour's verdict and its reasons, a day's
// figures and verdict, and the longest suitable flying window of the day.
import { formatTime, istanbulDayKey, istanbulParts } from "@/lib/format/datetime";
import type { HourForecast } from "@contract/procedures/workspace";

export type { HourForecast } from "@contract/procedures/workspace";

export type Verdict = "uygun" | "riskli" | "uygunsuz";

export const VERDICT_LABELS: Record<Verdict, string> = {
  uygun: "Uçuşa Uygun",
  riskli: "Riskli Koşullar",
  uygunsuz: "Uçuşa Uygun Değil",
};

const SEVERITY: Record<Verdict, number> = { uygun: 0, riskli: 1, uygunsuz: 2 };

export type Measure =
  | "windSpeed"
  | "windGust"
  | "visibility"
  | "precipitationIntensity"
  | "precipitationProbability"
  | "temperature"
  | "cloudBase";

export interface Reason {
  measure: Measure;
  level: Exclude<Verdict, "uygun">;
  /** The measured value the line quotes; used to keep the most extreme one per day. */
  value: number;
  text: string;
}

export interface HourAssessment {
  verdict: Verdict;
  reasons: Reason[];
}

// At most two fractional digits with the Turkish decimal comma, as every other figure on the
// weather screen is written ("11,5 m/s"); the bounds likewise.
const fmt = (x: number) => (Math.round(x * 100) / 100).toLocaleString("tr-TR", { maximumFractionDigits: 2, useGrouping: false });

/** Each hour is judged by every measure; one measure adds at most one line, at its worse level. */
export function assessHour(h: HourForecast): HourAssessment {
  const reasons: Reason[] = [];
  const add = (measure: Measure, level: Reason["level"], value: number, text: string) =>
    reasons.push({ measure, level, value, text });

  if (h.windSpeed > 10.7) add("windSpeed", "uygunsuz", h.windSpeed, `Rüzgar hızı ${fmt(h.windSpeed)} m/s — güvenli sınırın üzerinde (>10,7 m/s)`);
  else if (h.windSpeed >= 8) add("windSpeed", "riskli", h.windSpeed, `Rüzgar hızı ${fmt(h.windSpeed)} m/s — dikkatli uçun (≥8 m/s)`);

  if (h.windGust > 12) add("windGust", "uygunsuz", h.windGust, `Rüzgar hamlesi ${fmt(h.windGust)} m/s — güvenli sınırın üzerinde (>12 m/s)`);
  else if (h.windGust >= 10) add("windGust", "riskli", h.windGust, `Rüzgar hamlesi ${fmt(h.windGust)} m/s — ani sarsıntı riski (≥10 m/s)`);

  if (h.visibility < 1) add("visibility", "uygunsuz", h.visibility, `Görüş mesafesi ${fmt(h.visibility)} km — görsel temas kurulamaz (<1 km)`);
  else if (h.visibility < 3) add("visibility", "riskli", h.visibility, `Görüş mesafesi ${fmt(h.visibility)} km — düşük görüş (<3 km)`);

  if (h.precipitationIntensity > 0)
    add("precipitationIntensity", "uygunsuz", h.precipitationIntensity, `Yağış ${fmt(h.precipitationIntensity)} mm/saat — yağışta uçulmaz (>0 mm/saat)`);

  if (h.precipitationProbability > 70)
    add("precipitationProbability", "uygunsuz", h.precipitationProbability, `Yağış olasılığı %${fmt(h.precipitationProbability)} — çok yüksek (>%70)`);
  else if (h.precipitationProbability >= 30)
    add("precipitationProbability", "riskli", h.precipitationProbability, `Yağış olasılığı %${fmt(h.precipitationProbability)} — yağış ihtimali var (≥%30)`);

  if (h.temperature < 0 || h.temperature > 40)
    add("temperature", "uygunsuz", h.temperature, `Sıcaklık ${fmt(h.temperature)} °C — batarya ve motor sınırı dışında (<0 °C veya >40 °C)`);
  else if (h.temperature < 5 || h.temperature > 35)
    add("temperature", "riskli", h.temperature, `Sıcaklık ${fmt(h.temperature)} °C — batarya performansı düşebilir (<5 °C veya >35 °C)`);

  if (h.cloudBase !== null && Number.isFinite(h.cloudBase)) {
    if (h.cloudBase < 0.12) add("cloudBase", "uygunsuz", h.cloudBase, `Bulut tabanı ${fmt(h.cloudBase * 1000)} m — uçuş irtifasının altında (<120 m)`);
    else if (h.cloudBase < 0.15) add("cloudBase", "riskli", h.cloudBase, `Bulut tabanı ${fmt(h.cloudBase * 1000)} m — alçak bulut (<150 m)`);
  }

  const verdict = reasons.reduce<Verdict>((worst, r) => (SEVERITY[r.level] > SEVERITY[worst] ? r.level : worst), "uygun");
  return { verdict, reasons };
}

export const worstVerdict = (verdicts: Iterable<Verdict>): Verdict => {
  let worst: Verdict = "uygun";
  for (const v of verdicts) if (SEVERITY[v] > SEVERITY[worst]) worst = v;
  return worst;
};

// For a measure, which of two values is the more extreme (the one further past its bound).
const LOW_IS_BAD: ReadonlySet<Measure> = new Set(["visibility", "cloudBase"]);
function moreExtreme(a: Reason, b: Reason): boolean {
  if (a.measure === "temperature") return Math.abs(a.value - 20) > Math.abs(b.value - 20);
  return LOW_IS_BAD.has(a.measure) ? a.value < b.value : a.value > b.value;
}

/**
 * The reasons of several hours as one list: one line per measure and level, quoting the most
 * extreme value seen; unsuitable conditions first, each group in the order it first appeared.
 * Without this, a windy day would list a line for every distinct speed.
 */
export function unionReasons(lists: Iterable<Reason[]>): Reason[] {
  const byKey = new Map<string, Reason>();
  for (const list of lists) {
    for (const r of list) {
      const key = `${r.measure}:${r.level}`;
      const seen = byKey.get(key);
      // Replacing a key keeps its place in the map: the first appearance sets the order.
      if (!seen || moreExtreme(r, seen)) byKey.set(key, r);
    }
  }
  return [...byKey.values()].sort((a, b) => SEVERITY[b.level] - SEVERITY[a.level]);
}

export interface FlightWindow {
  start: Date;
  /** The last suitable hour plus one hour. */
  end: Date;
  hours: number;
}

const HOUR_MS = 3_600_000;
const WINDOW_FIRST_HOUR = 6;
const WINDOW_LAST_HOUR = 20;

/**
 * The longest run of consecutive suitable hours whose local start lies from 06:00 to 20:00
 * inclusive, each exactly an hour after the one before; of equal runs the first wins.
 */
export function bestWindow(hours: readonly HourForecast[], assess: (h: HourForecast) => Verdict = (h) => assessHour(h).verdict): FlightWindow | null {
  const daytime = hours
    .filter((h) => {
      const p = istanbulParts(h.time);
      return p.hour >= WINDOW_FIRST_HOUR && p.hour <= WINDOW_LAST_HOUR && assess(h) === "uygun";
    })
    .sort((a, b) => a.time.getTime() - b.time.getTime());
  let best: { from: number; length: number } | null = null;
  let from = 0;
  for (let i = 0; i < daytime.length; i++) {
    if (i > 0 && daytime[i]!.time.getTime() - daytime[i - 1]!.time.getTime() !== HOUR_MS) from = i;
    const length = i - from + 1;
    if (!best || length > best.length) best = { from, length };
  }
  if (!best) return null;
  const start = daytime[best.from]!.time;
  const last = daytime[best.from + best.length - 1]!.time;
  return { start, end: new Date(last.getTime() + HOUR_MS), hours: best.length };
}

export const windowText = (w: FlightWindow) => `En Uygun: ${formatTime(w.start)} – ${formatTime(w.end)} (${w.hours} saat)`;

export interface DaySummary {
  dayKey: string;
  hours: HourForecast[];
  verdict: Verdict;
  minTemperature: number;
  maxTemperature: number;
  avgWind: number;
  maxWind: number;
  maxPrecipitationProbability: number;
  avgHumidity: number;
  avgVisibility: number;
  avgCloudCover: number;
  /** The most frequent code; of equally frequent codes the one seen first. */
  weatherCode: number;
  reasons: Reason[];
  window: FlightWindow | null;
}

const avg = (xs: number[]) => xs.reduce((s, x) => s + x, 0) / xs.length;

/** The day card of one day's hours; null for a day without any. */
export function summarizeDay(hours: readonly HourForecast[]): DaySummary | null {
  if (hours.length === 0) return null;
  const sorted = [...hours].sort((a, b) => a.time.getTime() - b.time.getTime());
  const assessed = sorted.map(assessHour);
  const counts = new Map<number, number>();
  let code = sorted[0]!.weatherCode;
  for (const h of sorted) {
    const n = (counts.get(h.weatherCode) ?? 0) + 1;
    counts.set(h.weatherCode, n);
    if (n > (counts.get(code) ?? 0)) code = h.weatherCode;
  }
  const verdicts = new Map(sorted.map((h, i) => [h, assessed[i]!.verdict]));
  return {
    dayKey: istanbulDayKey(sorted[0]!.time),
    hours: sorted,
    verdict: worstVerdict(assessed.map((a) => a.verdict)),
    minTemperature: Math.min(...sorted.map((h) => h.temperature)),
    maxTemperature: Math.max(...sorted.map((h) => h.temperature)),
    avgWind: avg(sorted.map((h) => h.windSpeed)),
    maxWind: Math.max(...sorted.map((h) => h.windSpeed)),
    maxPrecipitationProbability: Math.max(...sorted.map((h) => h.precipitationProbability)),
    avgHumidity: avg(sorted.map((h) => h.humidity)),
    avgVisibility: avg(sorted.map((h) => h.visibility)),
    avgCloudCover: avg(sorted.map((h) => h.cloudCover)),
    weatherCode: code,
    reasons: unionReasons(assessed.map((a) => a.reasons)),
    window: bestWindow(sorted, (h) => verdicts.get(h)!),
  };
}

/** Istanbul day keys of `count` days starting with the day of `now`. */
export function dayKeys(now: Date, count = 6): string[] {
  const keys: string[] = [];
  // Midday of each following day: far from midnight, so each step lands on the next date.
  const p = istanbulParts(now);
  const noonUtc = Date.UTC(p.year, p.month - 1, p.day, 12);
  for (let i = 0; i < count; i++) keys.push(istanbulDayKey(noonUtc + i * 24 * HOUR_MS));
  return keys;
}

/** The forecast's hours by Istanbul day. */
export function groupByDay(hours: readonly HourForecast[]): Map<string, HourForecast[]> {
  const out = new Map<string, HourForecast[]>();
  for (const h of hours) {
    const key = istanbulDayKey(h.time);
    const list = out.get(key);
    if (list) list.push(h);
    else out.set(key, [h]);
  }
  return out;
}

export const WEATHER_CODE_LABELS: Readonly<Record<number, string>> = {
  0: "Bilinmiyor",
  1000: "Açık",
  1100: "Çoğunlukla Açık",
  1101: "Parçalı Bulutlu",
  1102: "Çoğunlukla Bulutlu",
  1001: "Bulutlu",
  2000: "Sisli",
  2100: "Hafif Sisli",
  4000: "Çisenti",
  4001: "Yağmurlu",
  4200: "Hafif Yağmur",
  4201: "Şiddetli Yağmur",
  5000: "Karlı",
  5001: "Tipi",
  5100: "Hafif Kar",
  5101: "Şiddetli Kar",
  6000: "Dondurucu Çisenti",
  6001: "Dondurucu Yağmur",
  6200: "Hafif Dondurucu Yağmur",
  6201: "Şiddetli Dondurucu Yağmur",
  7000: "Buz Taneleri",
  7101: "Şiddetli Buz Taneleri",
  7102: "Hafif Buz Taneleri",
  8000: "Gök Gürültülü Fırtına",
};

export const weatherCodeLabel = (code: number | null | undefined): string =>
  (code !== null && code !== undefined && Object.hasOwn(WEATHER_CODE_LABELS, code) ? WEATHER_CODE_LABELS[code] : undefined) ?? "Bilinmiyor";
