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
    <main className="flex h-full flex-col p-4">
      <h1 className="text-base font-semibold">Bildirimler</h1>
    </main>
  );
}
