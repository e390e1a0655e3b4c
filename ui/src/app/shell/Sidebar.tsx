// The workspace sidebar: 56 px of icons, 192 px with labels while the pointer is over it or
// while pinned open by "menu://toggle-sidebar". Collapsed entries name themselves in tooltips.
import {
  Aperture,
  BookOpen,
  Bot,
  CalendarClock,
  Bell,
  FileText,
  HardDriveDownload,
  LayoutDashboard,
  ListTodo,
  LogOut,
  MessageCircle,
  MessageSquareText,
  Monitor,
  Moon,
  Settings,
  Sun,
  type LucideIcon,
} from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { Badge } from "@/components/ui/badge";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/cn";
import { useDesktopEvent } from "@/lib/desktop/events";
import { environmentResult } from "@/lib/environment";
import { useTheme, type ThemeSetting } from "@/lib/theme";
import { useAppIdentity } from "@/shared/app-identity";
import { FALLBACK_USER_NAME, initials, THEME_LABEL } from "@/shared/display-names";
import { useSession } from "@/shared/session-context";
import { useCompanyWeather, useNotificationUnreadCount, useWhatsappUnreadCount } from "./api";
import { useWorkspaceNav, type PageId } from "@/shared/navigation";
import type { PageEntry } from "../pages";
import { countSuffix, countTooltipSuffix, NEXT_THEME } from "./shell-rules";
import { weatherIcon } from "@/features/workspace/weather/weather-icon";

// Loaded when first opened: the dialog is not needed to show the workspace.
const FeedbackDialog = lazy(() => import("@/features/workspace/feedback/FeedbackDialog").then((m) => ({ default: m.FeedbackDialog })));

const ICONS: Record<PageId, LucideIcon> = {
  dashboard: LayoutDashboard,
  tasks: ListTodo,
  "work-hours": CalendarClock,
  media: HardDriveDownload,
  "knowledge-base": BookOpen,
  briefings: FileText,
  settings: Settings,
  weather: Sun,
  ai: Bot,
  whatsapp: MessageCircle,
  notifications: Bell,
};

const glyph = (Icon: LucideIcon) => <Icon />;

const THEME_ICON: Record<ThemeSetting, LucideIcon> = { system: Monitor, light: Sun, dark: Moon };

// The brand block has one height in both widths, so the entries below never move when the
// sidebar widens under the pointer. The version and chip stay in the 56 px rail either way.
function Brand({ expanded }: { expanded: boolean }) {
  const app = useAppIdentity();
  const env = environmentResult.ok ? environmentResult.environment : null;
  const chip = env?.shortLabel && env.chip ? <Badge variant={env.chip} className="px-1 py-0 text-[10px]">{env.shortLabel}</Badge> : null;
  return (
    <div className="sidebar-brand flex shrink-0 flex-col gap-1 pt-3 pb-2" data-testid="sidebar-brand">
      <div className="flex items-center gap-2 px-2.5">
        <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-primary text-primary-foreground" aria-hidden="true">
          <Aperture className="size-5" />
        </div>
        <h2 className={expanded ? "min-w-0 truncate text-sm font-semibold" : "sr-only"}>{app?.name ?? "\u00a0"}</h2>
      </div>
      <div className="flex w-14 flex-col items-center gap-0.5 text-[11px] text-muted-foreground">
        {app ? <span data-testid="app-version">v{app.version}</span> : null}
        {chip}
      </div>
    </div>
  );
}

interface EntryProps {
  icon: ReactNode;
  label: string;
  /** Tooltip text when collapsed; the label when not given. */
  tooltip?: string;
  /** A visually hidden prefix that completes the accessible name ("Hava Durumu 14°C"). */
  hiddenPrefix?: string;
  current?: boolean;
  badge?: number | undefined;
  expanded: boolean;
  onClick(): void;
}

function Entry({ icon, label, tooltip, hiddenPrefix, current, badge, expanded, onClick }: EntryProps) {
  const [tipOpen, setTipOpen] = useState(false);
  // A tooltip asked for while wide (the pointer, a press's focus) must not show up once narrow.
  useEffect(() => {
    if (expanded) setTipOpen(false);
  }, [expanded]);
  const onTip = (open: boolean) => setTipOpen(open && !expanded);
  const button = (
    <button
      type="button"
      onClick={onClick}
      aria-label={hiddenPrefix ? `${hiddenPrefix} ${label}` : label}
      aria-current={current ? "page" : undefined}
      className={cn(
        // The icon sits at the same place in both widths (8 px rail padding + 10 px); the label
        // gets the rest of the 192 px, enough for "Çalışma Saatlerim".
        "sidebar-entry relative flex h-9 w-full shrink-0 items-center gap-2 rounded-md pr-1.5 pl-2.5 text-left text-sm whitespace-nowrap transition-colors hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring",
        current && "bg-accent font-medium text-accent-foreground",
      )}
    >
      <span className="flex size-5 shrink-0 items-center justify-center [&>svg]:size-4" aria-hidden="true">
        {icon}
      </span>
      <span className={expanded ? "truncate" : "sr-only"}>
        {hiddenPrefix ? <span className="sr-only">{hiddenPrefix} </span> : null}
        {label}
      </span>
      {/* Collapsed only: the widened entry says the count in its label, and a second "3" beside it
          would make the visible text differ from the accessible name. */}
      {badge && badge > 0 && !expanded ? (
        <span
          aria-hidden="true"
          className="absolute top-0.5 left-6 min-w-4 rounded-full bg-destructive px-1 text-center text-[10px] leading-4 font-semibold text-destructive-foreground"
        >
          {badge > 99 ? "99+" : badge}
        </span>
      ) : null}
    </button>
  );
  // The same button element in both widths: one that is replaced as the sidebar widens under
  // the pointer would lose a press that lands at that moment. Only the tooltip goes.
  return (
    <Tooltip open={!expanded && tipOpen} onOpenChange={onTip}>
      <TooltipTrigger asChild>{button}</TooltipTrigger>
      <TooltipContent side="right">{tooltip ?? label}</TooltipContent>
    </Tooltip>
  );
}

function Avatar({ name, image }: { name: string; image: string | null }) {
  const [broken, setBroken] = useState(false);
  if (image && !broken) {
    return <img src={image} alt="" className="size-6 shrink-0 rounded-full object-cover" onError={() => setBroken(true)} />;
  }
  return (
    // The initials are a picture of the user, like the photo: drawn, not text, so the button's
    // name (the user's name) is all its text says.
    <span
      className="flex size-6 shrink-0 items-center justify-center rounded-full bg-primary text-[10px] font-semibold text-primary-foreground before:content-[attr(data-initials)]"
      data-testid="avatar-initials"
      data-initials={initials(name)}
    />
  );
}

export function Sidebar({ pages }: { pages: readonly PageEntry[] }) {
  const { page, goStart } = useWorkspaceNav();
  const { setting, setTheme } = useTheme();
  const session = useSession();
  const [pinned, setPinned] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [feedbackLoaded, setFeedbackLoaded] = useState(false);
  useDesktopEvent("menu://toggle-sidebar", () => setPinned((p) => !p));
  const navRef = useRef<HTMLElement>(null);
  const { hovered, hoverHandlers } = useHoverWidening(navRef);
  const expanded = pinned || hovered;

  const notificationCount = useNotificationUnreadCount();
  const whatsappCount = useWhatsappUnreadCount();
  const weather = useCompanyWeather();

  const name = session.user?.name || session.settings.user_name || FALLBACK_USER_NAME;
  const image = session.user?.image ?? session.settings.user_image ?? null;
  const entry = (p: PageEntry) => (
    <Entry key={p.id} icon={glyph(ICONS[p.id])} label={p.label} current={p.id === page} expanded={expanded} onClick={() => goStart(p.id)} />
  );
  const has = (id: PageId) => pages.some((p) => p.id === id);
  const temperature = typeof weather?.temperature === "number" ? `${Math.round(weather.temperature) || 0}°C` : null;

  return (
    <div className={cn("relative h-full shrink-0 transition-[width] duration-150", pinned ? "w-48" : "w-14")}>
      <nav
        ref={navRef}
        aria-label="Çalışma alanı"
        data-expanded={expanded ? "true" : "false"}
        {...hoverHandlers}
        className={cn(
          "absolute inset-y-0 left-0 z-40 flex flex-col overflow-hidden border-r bg-sidebar text-sidebar-foreground transition-[width] duration-150",
          expanded ? "w-48" : "w-14",
          expanded && !pinned && "shadow-xl",
        )}
      >
        <Brand expanded={expanded} />
        {/* Only the middle scrolls, without a visible bar over the icons; the account entries
            stay reachable at the foot on a short or zoomed window. */}
        <div className="sidebar-scroll flex min-h-0 flex-1 flex-col overflow-x-hidden overflow-y-auto" data-testid="sidebar-scroll">
          <div className="sidebar-group flex flex-1 flex-col gap-0.5 px-2 py-2">{pages.filter((p) => p.section === "main").map(entry)}</div>
          <div className="sidebar-group flex flex-col gap-0.5 border-t px-2 py-2">
            {has("weather") ? (
              <Entry
                icon={glyph(weatherIcon(weather?.weatherCode))}
                label={temperature ?? "Hava Durumu"}
                hiddenPrefix={temperature ? "Hava Durumu" : undefined}
                tooltip={temperature ? `Hava Durumu · ${temperature}` : "Hava Durumu"}
                current={page === "weather"}
                expanded={expanded}
                onClick={() => goStart("weather")}
              />
            ) : null}
            {has("ai") ? <Entry icon={glyph(Bot)} label="AI Asistan" current={page === "ai"} expanded={expanded} onClick={() => goStart("ai")} /> : null}
            <Entry
              icon={glyph(MessageSquareText)}
              label="Geri Bildirim"
              expanded={expanded}
              onClick={() => {
                setFeedbackLoaded(true);
                setFeedbackOpen(true);
              }}
            />
            {has("whatsapp") ? (
              <Entry
                icon={glyph(MessageCircle)}
                label={`WhatsApp${countSuffix(whatsappCount)}`}
                tooltip={`WhatsApp${countTooltipSuffix(whatsappCount)}`}
                badge={whatsappCount}
                current={page === "whatsapp"}
                expanded={expanded}
                onClick={() => goStart("whatsapp")}
              />
            ) : null}
            {has("notifications") ? (
              <Entry
                icon={glyph(Bell)}
                label={`Bildirimler${countSuffix(notificationCount)}`}
                tooltip={`Bildirimler${countTooltipSuffix(notificationCount)}`}
                badge={notificationCount}
                current={page === "notifications"}
                expanded={expanded}
                onClick={() => goStart("notifications")}
              />
            ) : null}
            <Entry
              icon={glyph(THEME_ICON[setting])}
              label={`Tema: ${THEME_LABEL[setting]}`}
              expanded={expanded}
              onClick={() => setTheme(NEXT_THEME[setting])}
            />
          </div>
        </div>
        <div className="sidebar-group flex shrink-0 flex-col gap-0.5 border-t px-2 py-2">
          <Entry icon={<Avatar name={name} image={image} />} label={name} expanded={expanded} onClick={() => goStart("settings")} />
          <Entry icon={glyph(LogOut)} label="Çıkış Yap" expanded={expanded} onClick={() => void session.logout()} />
        </div>
      </nav>
      {feedbackLoaded ? (
        <Suspense fallback={null}>
          <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
        </Suspense>
      ) : null}
    </div>
  );
}

/**
 * Widening while the pointer is over the sidebar. Enter and leave events alone can be lost (a
 * window theme change re-styles the window under the pointer and WebKit then never reports the
 * leave), so a pointer moving over anything else, a press outside and Escape also close it.
 * After Escape it stays narrow until the pointer has left and come back.
 */
function useHoverWidening(navRef: RefObject<HTMLElement | null>) {
  const [hovered, setHovered] = useState(false);
  const held = useRef(false);
  useEffect(() => {
    if (!hovered) return;
    const outside = (e: Event) => !(e.target instanceof Node && navRef.current?.contains(e.target));
    const onMove = (e: MouseEvent) => {
      if (outside(e)) setHovered(false);
    };
    const onDown = (e: MouseEvent) => {
      if (outside(e)) setHovered(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      held.current = true;
      setHovered(false);
    };
    document.addEventListener("mousemove", onMove, true);
    document.addEventListener("mousedown", onDown, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousemove", onMove, true);
      document.removeEventListener("mousedown", onDown, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [hovered, navRef]);
  const enter = () => {
    if (!held.current) setHovered(true);
  };
  return {
    hovered,
    hoverHandlers: {
      onMouseEnter: enter,
      onMouseMove: enter,
      onMouseLeave: () => {
        held.current = false;
        setHovered(false);
      },
    },
  };
}
