// The window's keyboard shortcuts: page zoom, and the two menu events (settings, sidebar).
// The menu events go out on the event bus so a native menu and the keys share one path.
import { useEffect } from "react";
import { emitEvent } from "@/lib/desktop/events";
import { currentPlatform } from "@/lib/platform";
import { shellKeyAction, stepZoom } from "./shell-rules";

let zoom = 1;

/** The page zoom factor now applied (1 at start). */
export const currentZoom = (): number => zoom;

/** Applies a zoom factor to the whole page; the host offers no zoom of its own, so CSS does it. */
export function setZoom(factor: number): void {
  zoom = factor;
  document.documentElement.style.setProperty("zoom", factor === 1 ? "" : String(factor));
}

export function useShellKeys(): void {
  useEffect(() => {
    const platform = currentPlatform();
    const onKey = (e: KeyboardEvent) => {
      const action = shellKeyAction(e, platform);
      if (!action) return;
      e.preventDefault();
      switch (action) {
        case "zoom-in":
          setZoom(stepZoom(zoom, 1));
          break;
        case "zoom-out":
          setZoom(stepZoom(zoom, -1));
          break;
        case "zoom-reset":
          setZoom(1);
          break;
        case "settings":
          emitEvent("menu://settings").catch(() => undefined);
          break;
        case "toggle-sidebar":
          emitEvent("menu://toggle-sidebar").catch(() => undefined);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
