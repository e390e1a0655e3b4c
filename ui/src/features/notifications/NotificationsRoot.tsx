import { useEffect } from "react";
import { hideWindow } from "../../lib/desktop";

/** The tray popup. It hides itself when it loses focus or on Escape, like a menu would. */
export function NotificationsRoot() {
  useEffect(() => {
    const hide = () => void hideWindow().catch(() => undefined);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") hide();
    };
    window.addEventListener("blur", hide);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("blur", hide);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  return (
    <main className="notifications-root">
      <h1>Bildirimler</h1>
    </main>
  );
}
