// What the tray is told about the work timer: only changes, never the same timer twice.
import type { TimerPayload } from "@/lib/desktop/types";
import type { ActiveTimer } from "../api/procedures";

export type AnnouncedTimer = string | null;

export interface TimerDecision {
  announce: TimerPayload | null;
  announced: AnnouncedTimer;
}

const toMs = (value: Date | string): number => (value instanceof Date ? value : new Date(value)).getTime();

/**
 * `timer` is the latest answer: a running timer, null when none runs, undefined when nothing
 * has been read yet (which changes nothing).
 */
export function decideTimer(announced: AnnouncedTimer, signedIn: boolean, timer: ActiveTimer | null | undefined): TimerDecision {
  if (!signedIn) {
    return announced === null ? { announce: null, announced } : { announce: { active: false }, announced: null };
  }
  if (timer === undefined) return { announce: null, announced };
  if (timer === null) {
    return announced === null ? { announce: null, announced } : { announce: { active: false }, announced: null };
  }
  const id = String(timer.id);
  if (id === announced) return { announce: null, announced };
  const startedAtMs = toMs(timer.startedAt);
  return {
    announce: { active: true, startedAtMs: Number.isNaN(startedAtMs) ? null : startedAtMs, taskTitle: timer.taskTitle },
    announced: id,
  };
}
