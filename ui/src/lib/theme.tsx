import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { emitEvent } from "./desktop/events";
import { setWindowTheme } from "./desktop/window";

export type ThemeSetting = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readThemeSetting(): ThemeSetting {
  let value: string | null;
  try {
    value = window.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    value = null;
  }
  return value === "light" || value === "dark" ? value : "system";
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** Class and colour scheme on the document root, then window and tray; host failures are ignored. */
export function applyTheme(setting: ThemeSetting, resolved: ResolvedTheme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", resolved === "dark");
  root.style.colorScheme = resolved;
  setWindowTheme(setting === "system" ? null : setting).catch(() => undefined);
  emitEvent("theme-changed", { dark: resolved === "dark" }).catch(() => undefined);
}

interface ThemeContextValue {
  setting: ThemeSetting;
  resolved: ResolvedTheme;
  setTheme(setting: ThemeSetting): void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [setting, setSetting] = useState<ThemeSetting>(readThemeSetting);
  const [systemDark, setSystemDark] = useState(systemPrefersDark);

  useEffect(() => {
    if (setting !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => setSystemDark(query.matches);
    onChange();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [setting]);

  const resolved: ResolvedTheme = setting === "system" ? (systemDark ? "dark" : "light") : setting;

  useEffect(() => applyTheme(setting, resolved), [setting, resolved]);

  const setTheme = useCallback((next: ThemeSetting) => {
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, next);
    } catch {
      // Storage may be unavailable; the choice still holds for this run.
    }
    setSetting(next);
  }, []);

  const value = useMemo(() => ({ setting, resolved, setTheme }), [setting, resolved, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme outside ThemeProvider");
  return value;
}
