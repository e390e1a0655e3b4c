// The tray popup. It keeps its own copy of the access token (read at mount, then following the
// session events) and its own cache, and hides itself like a menu would: on blur, on Escape,
// and from its close button.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { setApiCredentials } from "@/lib/api/client";
import { getAuthToken } from "@/lib/desktop/commands";
import { emitEvent, useDesktopEvent } from "@/lib/desktop/events";
import { hideWindow } from "@/lib/desktop/window";
import { environmentResult } from "@/lib/environment";
import { notificationKeys } from "@/lib/query-keys";
import { absoluteLink } from "./links";
import { LIST_LIMIT, notificationListQuery } from "./api/queries";
import { NotificationPanel } from "./components/NotificationPanel";
import { TimerStrip } from "./components/TimerStrip";

const API_ORIGIN = environmentResult.ok ? environmentResult.environment.apiOrigin : "";

const hide = () => void hideWindow().catch(() => undefined);

export function NotificationsRoot({ apiOrigin = API_ORIGIN }: { apiOrigin?: string }) {
  const client = useQueryClient();
  // undefined until the first read of the token has answered
  const [token, setToken] = useState<string | null | undefined>(undefined);
  const panel = useRef<HTMLElement>(null);
  const tokenRef = useRef(token);
  tokenRef.current = token;

  const adopt = useCallback(
    (next: string | null) => {
      setApiCredentials(apiOrigin, next);
      setToken(next);
    },
    [apiOrigin],
  );

  useEffect(() => {
    document.documentElement.classList.add("notifications-window");
    let cancelled = false;
    getAuthToken().then(
      (t) => {
        // A session event that came first is newer than this answer.
        if (!cancelled && tokenRef.current === undefined) adopt(typeof t === "string" && t !== "" ? t : null);
      },
      () => {
        if (!cancelled && tokenRef.current === undefined) adopt(null);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [adopt]);

  useDesktopEvent("session-refreshed", (p) => {
    if (typeof p?.accessToken === "string" && p.accessToken !== "") adopt(p.accessToken);
  });
  useDesktopEvent("session-expired", () => {
    adopt(null);
    client.clear();
  });
  useDesktopEvent("notifications-changed", (p) => {
    void client.invalidateQueries({ queryKey: notificationKeys.all, refetchType: p?.pending ? "none" : "active" });
  });

  // Every list that arrives from the server sets the tray badge; cache edits do not count.
  useEffect(() => {
    const listKey = notificationListQuery(LIST_LIMIT).queryKey;
    return client.getQueryCache().subscribe((e) => {
      if (e.type !== "updated" || e.action.type !== "success" || e.action.manual) return;
      if (JSON.stringify(e.query.queryKey) !== JSON.stringify(listKey)) return;
      const count = (e.action.data as { unreadCount?: unknown } | undefined)?.unreadCount;
      if (typeof count === "number") void emitEvent("update-tray-badge", { count }).catch(() => undefined);
    });
  }, [client]);

  useEffect(() => {
    const onFocus = () => {
      panel.current?.focus({ preventScroll: true });
      if (tokenRef.current) void client.invalidateQueries();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") hide();
    };
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", hide);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", hide);
      window.removeEventListener("keydown", onKey);
    };
  }, [client]);

  const openLink = (link: string) => {
    void emitEvent("open-in-main-window", { url: absoluteLink(link, apiOrigin) }).catch(() => undefined);
    hide();
  };

  if (token === undefined) return <main className="h-full bg-background" />;
  if (token === null) {
    return (
      <main className="flex h-full items-center justify-center bg-background p-6 text-center text-sm text-muted-foreground">
        Oturum açmanız gerekiyor
      </main>
    );
  }
  return (
    <main className="flex h-full flex-col bg-background">
      <TimerStrip enabled />
      <div className="min-h-0 flex-1">
        <NotificationPanel ref={panel} limit={LIST_LIMIT} onClose={hide} onOpenLink={openLink} />
      </div>
    </main>
  );
}
