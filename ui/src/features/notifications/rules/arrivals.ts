// Which desktop notifications a change of the unread count raises.
import type { PlatformNotification } from "../api/procedures";
import type { Platform } from "@/lib/platform";

/** More new items than this are announced as one summary. */
export const SUMMARY_ABOVE = 3;

export interface DesktopNotice {
  title: string;
  body?: string;
}

/**
 * How many new items to look for: a rise of the count after a count seen before. The first
 * count after sign-in (no previous) and any fall or standstill raise nothing.
 */
export function newArrivals(previous: number | null, next: number): number {
  if (previous === null || next <= previous) return 0;
  return next - previous;
}

/** The notices for `n` new arrivals, from the latest items (newest first). */
export function arrivalNotices(items: readonly PlatformNotification[], n: number): DesktopNotice[] {
  const kept = items.filter((item) => item.isRead !== true).slice(0, n);
  if (kept.length > SUMMARY_ABOVE) return [{ title: "Melvora", body: `${kept.length} yeni bildiriminiz var` }];
  return kept.map((item) =>
    item.message ? { title: item.title, body: item.message } : { title: item.title },
  );
}

const SOUND: Record<Platform, string> = { linux: "message-new-instant", windows: "Default", macos: "default" };

export const notificationSound = (platform: Platform): string => SOUND[platform];
