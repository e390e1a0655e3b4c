// How the signed-in user and the theme setting are named on screen: the sidebar and the
// settings screen show the same initials and labels.
import type { ThemeSetting } from "@/lib/theme";

export const FALLBACK_USER_NAME = "Kullanıcı";

/** First letters of the first two words, upper-cased the Turkish way ("irem" → "İ"). */
export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter((w) => w !== "");
  const source = words.length > 0 ? words : [FALLBACK_USER_NAME];
  return source
    .slice(0, 2)
    .map((w) => Array.from(w)[0] ?? "")
    .join("")
    .toLocaleUpperCase("tr-TR");
}

export const THEME_LABEL: Record<ThemeSetting, string> = { system: "Sistem", light: "Aydınlık", dark: "Karanlık" };
