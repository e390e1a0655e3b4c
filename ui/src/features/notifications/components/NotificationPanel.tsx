// The notification list shared by the notifications window and the main window's screen.
import { useQueryClient } from "@tanstack/react-query";
import { Bell, X } from "lucide-react";
import { forwardRef, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { useActiveInterval, useActiveQuery } from "@/shared/screen-activity";
import type { PlatformNotification } from "../api/procedures";
import { notificationListQuery } from "../api/queries";
import { countBadgeText } from "../rules/notification-types";
import { markAllNotificationsRead, markNotificationRead } from "../rules/read-marks";
import { NotificationRow } from "./NotificationRow";

export interface NotificationPanelProps {
  limit: number;
  /** False while there is no token to read with. */
  enabled?: boolean;
  /** Shown as a close button in the header when given. */
  onClose?(): void;
  /** Opens a notification's link (absolute or a path). */
  onOpenLink(link: string): void;
}

export const NotificationPanel = forwardRef<HTMLElement, NotificationPanelProps>(function NotificationPanel(
  { limit, enabled = true, onClose, onOpenLink },
  ref,
) {
  const client = useQueryClient();
  const list = useActiveQuery({ ...notificationListQuery(limit), enabled });
  // Ages are worded in minutes; a minute's refresh keeps them right.
  const [now, setNow] = useState(() => Date.now());
  useActiveInterval(() => setNow(Date.now()), 60_000);

  const unread = list.data?.unreadCount ?? 0;

  const select = (item: PlatformNotification) => {
    if (item.isRead !== true) void markNotificationRead(client, item.id);
    if (item.link) onOpenLink(item.link);
  };

  return (
    <section ref={ref} tabIndex={-1} aria-labelledby="notifications-heading" className="flex h-full min-h-0 flex-col outline-none">
      <header className="flex items-center gap-2 border-b px-4 py-3">
        <Bell className="size-4 text-muted-foreground" aria-hidden="true" />
        <h1 id="notifications-heading" className="text-base font-semibold">
          Bildirimler
        </h1>
        {unread > 0 ? (
          <Badge variant="destructive" aria-label={`${unread} okunmamış bildirim`} data-testid="unread-badge">
            {countBadgeText(unread)}
          </Badge>
        ) : null}
        <span className="flex-1" />
        {unread > 0 ? (
          <Button variant="ghost" size="sm" onClick={() => void markAllNotificationsRead(client)}>
            Tümü Okundu
          </Button>
        ) : null}
        {onClose ? (
          <Button variant="ghost" size="icon" className="size-8" aria-label="Kapat" onClick={onClose}>
            <X />
          </Button>
        ) : null}
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {list.isPending ? (
          <p className="p-6 text-center text-sm text-muted-foreground">Yükleniyor...</p>
        ) : list.isError && !list.data ? (
          <div className="flex flex-col items-center gap-3 p-6 text-center">
            <p className="text-sm text-muted-foreground">Bildirimler yüklenemedi</p>
            <Button variant="outline" size="sm" onClick={() => void list.refetch()}>
              Tekrar dene
            </Button>
          </div>
        ) : list.data.items.length === 0 ? (
          <p className="p-6 text-center text-sm text-muted-foreground">Henüz bildirim yok</p>
        ) : (
          <ul className="divide-y">
            {list.data.items.map((item) => (
              <NotificationRow key={String(item.id)} item={item} now={now} onSelect={select} />
            ))}
          </ul>
        )}
      </div>
    </section>
  );
});
