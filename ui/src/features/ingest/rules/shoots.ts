// Files grouped into shoots: a gap of more than half an hour between two consecutive files
// starts a new shoot.
import type { MediaFile } from "@/lib/desktop/types";
import { formatDayMonth, formatTime, isSameIstanbulDay } from "@/lib/format";

export const SHOOT_GAP_SECONDS = 1800;

export interface Shoot {
  /** 1-based number shown as "Çekim {n}". */
  number: number;
  first: number;
  last: number;
  count: number;
  bytes: number;
  startedAt: number;
  endedAt: number;
}

export function groupShoots(files: readonly MediaFile[]): Shoot[] {
  const shoots: Shoot[] = [];
  let current: Shoot | null = null;
  files.forEach((f, i) => {
    const prev = files[i - 1];
    if (!current || (prev && f.modified_at - prev.modified_at > SHOOT_GAP_SECONDS)) {
      current = { number: shoots.length + 1, first: i, last: i, count: 0, bytes: 0, startedAt: f.modified_at, endedAt: f.modified_at };
      shoots.push(current);
    }
    current.last = i;
    current.count += 1;
    current.bytes += f.size;
    current.endedAt = f.modified_at;
  });
  return shoots;
}

/** "13 May 09:05 – 11:40", or with the date on both ends when the shoot crosses midnight (Istanbul). */
export function shootSpan(startedAt: number, endedAt: number): string {
  const a = startedAt * 1000;
  const b = endedAt * 1000;
  if (isSameIstanbulDay(a, b)) return `${formatDayMonth(a)} ${formatTime(a)} – ${formatTime(b)}`;
  return `${formatDayMonth(a)} ${formatTime(a)} – ${formatDayMonth(b)} ${formatTime(b)}`;
}
