// Small rules of the shell, kept free of React so they can be checked one case at a time.
import type { Platform } from "@/lib/platform";
import type { ThemeSetting } from "@/lib/theme";

export const NEXT_THEME: Record<ThemeSetting, ThemeSetting> = { light: "dark", dark: "system", system: "light" };

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
export const ZOOM_STEP = 0.1;

/** One step in or out, kept on the 0.1 grid so repeated steps never drift. */
export function stepZoom(current: number, direction: 1 | -1): number {
  const next = Math.round((current + direction * ZOOM_STEP) * 10) / 10;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

export type ShellKeyAction = "zoom-in" | "zoom-out" | "zoom-reset" | "settings" | "toggle-sidebar";

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

// Which keys take Shift: "+" is typed with Shift on most layouts, so zoom-in allows it.
const KEYS: Record<string, { action: ShellKeyAction; shiftAllowed: boolean }> = {
  "=": { action: "zoom-in", shiftAllowed: true },
  "+": { action: "zoom-in", shiftAllowed: true },
  "-": { action: "zoom-out", shiftAllowed: false },
  "0": { action: "zoom-reset", shiftAllowed: false },
  ",": { action: "settings", shiftAllowed: false },
  "\\": { action: "toggle-sidebar", shiftAllowed: false },
};

/** The shell's keyboard shortcuts; macOS has its own menu accelerators and gets none. */
export function shellKeyAction(e: KeyLike, platform: Platform): ShellKeyAction | null {
  if (platform === "macos" || !e.ctrlKey || e.altKey || e.metaKey) return null;
  const entry = KEYS[e.key];
  if (!entry) return null;
  if (e.shiftKey && !entry.shiftAllowed) return null;
  return entry.action;
}

/** " ({n})" after a lower entry's label, nothing at zero. */
export const countSuffix = (n: number | undefined): string => (n && n > 0 ? ` (${n})` : "");
/** The tooltip form of the same count. */
export const countTooltipSuffix = (n: number | undefined): string => (n && n > 0 ? ` (${n} yeni)` : "");
