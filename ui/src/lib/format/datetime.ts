// Dates and times as the agency reads them: Turkish formatting, Istanbul wall-clock time,
// whatever the machine's own time zone is.

export const TIME_ZONE = "Europe/Istanbul";
export const LOCALE = "tr-TR";

type DateInput = Date | string | number;

const toDate = (value: DateInput): Date => (value instanceof Date ? value : new Date(value));

const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = JSON.stringify(options);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(LOCALE, { timeZone: TIME_ZONE, ...options });
    formatters.set(key, f);
  }
  return f;
}

/** Formats with any options, always in Istanbul time and Turkish; "—" for an invalid date. */
export function formatIstanbul(value: DateInput, options: Intl.DateTimeFormatOptions): string {
  const date = toDate(value);
  return Number.isNaN(date.getTime()) ? "—" : formatter(options).format(date);
}

/** "13.05.2024" */
export const formatDate = (value: DateInput) => formatIstanbul(value, { day: "2-digit", month: "2-digit", year: "numeric" });

/** "09:05" (24-hour) */
export const formatTime = (value: DateInput) =>
  formatIstanbul(value, { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

/** "13.05.2024 09:05" */
export const formatDateTime = (value: DateInput) => `${formatDate(value)} ${formatTime(value)}`;

/** Short day and month: "13 May" */
export const formatDayMonth = (value: DateInput) => formatIstanbul(value, { day: "numeric", month: "short" });

/** Long date with weekday: "13 Mayıs 2024 Pazartesi" */
export const formatLongDate = (value: DateInput) =>
  formatIstanbul(value, { day: "numeric", month: "long", year: "numeric", weekday: "long" });

export interface IstanbulParts {
  year: number;
  month: number; // 1-12
  day: number;
  hour: number; // 0-23
  minute: number;
  /** 0 Sunday … 6 Saturday */
  weekday: number;
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const partsFormatter = new Intl.DateTimeFormat("en-US", {
  timeZone: TIME_ZONE,
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  weekday: "short",
  hourCycle: "h23",
});

/** The Istanbul calendar and clock fields of a moment, for rules such as greetings and day grouping. */
export function istanbulParts(value: DateInput): IstanbulParts {
  const parts = Object.fromEntries(partsFormatter.formatToParts(toDate(value)).map((p) => [p.type, p.value]));
  return {
    year: Number(parts.year),
    month: Number(parts.month),
    day: Number(parts.day),
    hour: Number(parts.hour) % 24,
    minute: Number(parts.minute),
    weekday: WEEKDAYS.indexOf(parts.weekday ?? ""),
  };
}

/** "2024-05-13": the Istanbul calendar day, usable as a grouping or comparison key. */
export function istanbulDayKey(value: DateInput): string {
  const p = istanbulParts(value);
  return `${p.year}-${String(p.month).padStart(2, "0")}-${String(p.day).padStart(2, "0")}`;
}

export const isSameIstanbulDay = (a: DateInput, b: DateInput) => istanbulDayKey(a) === istanbulDayKey(b);
