// Whether a moment lies inside the user's working hours, judged on the Istanbul wall clock.
import { istanbulParts } from "@/lib/format/datetime";
import type { ScheduleTemplate } from "../api/procedures";

const DEFAULT_START = 8 * 60;
const DEFAULT_END = 20 * 60;

/** "HH:MM" as minutes since midnight; a missing or unreadable part counts 0. */
export function clockMinutes(text: string): number {
  const [h, m] = String(text).split(":");
  return (Number(h) || 0) * 60 + (Number(m) || 0);
}

/**
 * Without a template, or with a flexible one: Monday to Saturday, 08:00 up to (not including)
 * 20:00. With a fixed one: that weekday's entry, start included, end excluded; no entry is a
 * day off.
 */
export function isWorkingTime(now: Date, template: ScheduleTemplate | null): boolean {
  const p = istanbulParts(now);
  const minutes = p.hour * 60 + p.minute;
  if (template === null || template.isFlexible) {
    return p.weekday >= 1 && p.weekday <= 6 && minutes >= DEFAULT_START && minutes < DEFAULT_END;
  }
  const day = template.days.find((d) => d.weekday === p.weekday);
  if (!day) return false;
  return minutes >= clockMinutes(day.start) && minutes < clockMinutes(day.end);
}
