import { randomBytes } from "node:crypto";

export const base64url = (buf: Buffer): string => buf.toString("base64url");
export const randomToken = (bytes = 32): string => base64url(randomBytes(bytes));

export const MINUTE = 60_000;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

/** Minutes since midnight and weekday (0 Sunday) of an instant in Istanbul (UTC+3 all year). */
export function istanbulParts(at: Date): { weekday: number; minutes: number; dateKey: string } {
  const shifted = new Date(at.getTime() + 3 * HOUR);
  return {
    weekday: shifted.getUTCDay(),
    minutes: shifted.getUTCHours() * 60 + shifted.getUTCMinutes(),
    dateKey: shifted.toISOString().slice(0, 10),
  };
}

/** The instant of a wall-clock time in Istanbul, `dayOffset` days from the day of `base`. */
export function istanbulAt(base: Date, dayOffset: number, hh: number, mm = 0): Date {
  const shifted = new Date(base.getTime() + 3 * HOUR);
  const midnight = Date.UTC(shifted.getUTCFullYear(), shifted.getUTCMonth(), shifted.getUTCDate());
  return new Date(midnight + dayOffset * DAY + hh * HOUR + mm * MINUTE - 3 * HOUR);
}

/** Compares dotted versions by their first three numeric parts; a missing or odd part is 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.split(".").slice(0, 3).map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < 3; i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}
