import type { PomoPayload } from "@/lib/desktop/types";
import type { Pomodoro } from "../api/procedures";

export const POMODORO_OFF: PomoPayload = { running: false, startedAtMs: null, workMin: 0, breakMin: 0 };

/** The tray's record of the office pomodoro; an unreadable start counts as none. */
export function pomodoroPayload(p: Pomodoro): PomoPayload {
  const start = p.startedAt === null ? NaN : (p.startedAt instanceof Date ? p.startedAt : new Date(p.startedAt)).getTime();
  const minutes = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
  return {
    running: p.running === true,
    startedAtMs: Number.isNaN(start) ? null : start,
    workMin: minutes(p.workMin),
    breakMin: minutes(p.breakMin),
  };
}
