// Relative ages and running durations. The notification list and the WhatsApp inbox word
// ages differently ("5 dk önce" against "5 dk"); each has its own function.
import { formatDate } from "./datetime";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const WEEK = 7 * DAY;

type DateInput = Date | string | number;
const ms = (value: DateInput) => (value instanceof Date ? value.getTime() : new Date(value).getTime());

// A moment slightly in the future (clocks of server and desktop differ) counts as now.
const age = (at: DateInput, now: number) => Math.max(0, now - ms(at));

/** Notification rows: "Az önce", "{n} dk önce", "{n} sa önce", "{n} gün önce", else the date. */
export function notificationAge(at: DateInput, now: number = Date.now()): string {
  const d = age(at, now);
  if (Number.isNaN(d)) return "—";
  if (d < MINUTE) return "Az önce";
  if (d < HOUR) return `${Math.floor(d / MINUTE)} dk önce`;
  if (d < DAY) return `${Math.floor(d / HOUR)} sa önce`;
  if (d < WEEK) return `${Math.floor(d / DAY)} gün önce`;
  return formatDate(at);
}

/** WhatsApp conversation list: "Şimdi", "{n} dk", "{n} sa", "{n} gün", else the date. */
export function whatsappAge(at: DateInput, now: number = Date.now()): string {
  const d = age(at, now);
  if (Number.isNaN(d)) return "—";
  if (d < MINUTE) return "Şimdi";
  if (d < HOUR) return `${Math.floor(d / MINUTE)} dk`;
  if (d < DAY) return `${Math.floor(d / HOUR)} sa`;
  if (d < WEEK) return `${Math.floor(d / DAY)} gün`;
  return formatDate(at);
}

const two = (n: number) => String(n).padStart(2, "0");

/** Timer strip: "H:MM:SS" from an hour on, else "MM:SS". Negative time counts as zero. */
export function formatElapsed(elapsedMs: number): string {
  // An unreadable start gives no number: say so instead of "NaN:NaN".
  if (Number.isNaN(elapsedMs)) return "--:--";
  const total = Math.max(0, Math.floor(elapsedMs / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** Task timer counter: always "HH:MM:SS". */
export function formatClock(elapsedMs: number): string {
  if (Number.isNaN(elapsedMs)) return "--:--:--";
  const total = Math.max(0, Math.floor(elapsedMs / 1000));
  return `${two(Math.floor(total / 3600))}:${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`;
}

/** A logged duration: "{m} dk" below an hour, else "{h} sa {m} dk". */
export function formatMinutes(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  if (m < 60) return `${m} dk`;
  return `${Math.floor(m / 60)} sa ${m % 60} dk`;
}

/** A total of logged time: like formatMinutes, but whole hours read "{h} sa". */
export function formatMinutesTotal(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  if (m >= 60 && m % 60 === 0) return `${m / 60} sa`;
  return formatMinutes(m);
}
