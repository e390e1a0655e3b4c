import { cn } from "@/lib/cn";
import { toneText } from "@/components/ui/badge";
import { notificationAge } from "@/lib/format/ages";
import type { PlatformNotification } from "../api/procedures";
import { notificationLook } from "../rules/notification-types";

const TONE_BACKGROUND = {
  primary: "bg-primary/10",
  info: "bg-info/15",
  success: "bg-success/15",
  warning: "bg-warning/20",
  destructive: "bg-destructive/15",
  muted: "bg-muted",
} as const;

export function NotificationRow({
  item,
  now,
  onSelect,
}: {
  item: PlatformNotification;
  now: number;
  onSelect(item: PlatformNotification): void;
}) {
  const { tone, icon: Icon } = notificationLook(item.type);
  const unread = item.isRead !== true;
  return (
    <li>
      <button
        type="button"
        onClick={() => onSelect(item)}
        data-notification-id={String(item.id)}
        data-tone={tone}
        className={cn(
          "flex w-full gap-3 px-4 py-3 text-left transition-colors hover:bg-accent focus-visible:bg-accent focus-visible:outline-none",
          unread && "bg-accent/40",
        )}
      >
        <span className={cn("mt-0.5 flex size-8 shrink-0 items-center justify-center rounded-full", TONE_BACKGROUND[tone])}>
          <Icon className={cn("size-4", toneText[tone])} aria-hidden="true" />
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="flex items-start gap-2">
            <span className={cn("min-w-0 flex-1 truncate text-sm font-medium", !unread && "font-normal text-muted-foreground")}>
              {item.title}
            </span>
            {unread ? <span className="mt-1.5 size-2 shrink-0 rounded-full bg-info" aria-label="Okunmadı" /> : null}
          </span>
          {item.message ? <span className="line-clamp-2 text-xs text-muted-foreground">{item.message}</span> : null}
          <span className="text-[11px] text-muted-foreground">{notificationAge(item.createdAt, now)}</span>
        </span>
      </button>
    </li>
  );
}
