// The signed-in workspace: a sidebar of pages and every screen mounted once, only the
// current one visible. Each screen is told whether it is shown (screen-activity.tsx).
import { useQuery } from "@tanstack/react-query";
import {
  BookOpen,
  Bot,
  CalendarClock,
  Bell,
  CloudSun,
  FileText,
  HardDriveDownload,
  LayoutDashboard,
  ListTodo,
  LogOut,
  MessageCircle,
  Monitor,
  Moon,
  Settings,
  Sun,
  type LucideIcon,
} from "lucide-react";
import { Suspense } from "react";
import { Badge } from "../../../components/ui/badge";
import { Skeleton } from "../../../components/ui/skeleton";
import { cn } from "../../../lib/cn";
import { appName, appVersion } from "../../../lib/desktop/window";
import { useDesktopEvent } from "../../../lib/desktop/events";
import { environmentResult } from "../../../lib/environment";
import { hostKeys } from "../../../lib/query-keys";
import { useTheme, type ThemeSetting } from "../../../lib/theme";
import { useSession } from "../../session/session-context";
import { useWorkspaceNav } from "./navigation";
import { visiblePages, type PageEntry, type PageId } from "./pages";
import { ScreenActivityProvider } from "./screen-activity";

const ICONS: Record<PageId, LucideIcon> = {
  dashboard: LayoutDashboard,
  tasks: ListTodo,
  "work-hours": CalendarClock,
  media: HardDriveDownload,
  "knowledge-base": BookOpen,
  briefings: FileText,
  settings: Settings,
  weather: CloudSun,
  ai: Bot,
  whatsapp: MessageCircle,
  notifications: Bell,
};

const THEME_LABEL: Record<ThemeSetting, string> = { system: "Sistem", light: "Aydınlık", dark: "Karanlık" };
const NEXT_THEME: Record<ThemeSetting, ThemeSetting> = { light: "dark", dark: "system", system: "light" };
const THEME_ICON: Record<ThemeSetting, LucideIcon> = { system: Monitor, light: Sun, dark: Moon };

function Brand() {
  const app = useQuery({
    queryKey: hostKeys.appIdentity(),
    queryFn: async () => ({ name: await appName(), version: await appVersion() }),
    staleTime: Infinity,
  });
  const env = environmentResult.ok ? environmentResult.environment : null;
  return (
    <div className="flex flex-col gap-1 px-3 py-4">
      <h1 className="truncate text-base font-semibold">{app.data?.name ?? "\u00a0"}</h1>
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        {app.data ? <span>v{app.data.version}</span> : null}
        {env?.shortLabel && env.chip ? <Badge variant={env.chip}>{env.shortLabel}</Badge> : null}
      </div>
    </div>
  );
}

function NavButton({ entry, current, onSelect }: { entry: PageEntry; current: boolean; onSelect(): void }) {
  const Icon = ICONS[entry.id];
  return (
    <button
      type="button"
      onClick={onSelect}
      aria-current={current ? "page" : undefined}
      className={cn(
        "flex w-full items-center gap-3 rounded-md px-3 py-2 text-left text-sm transition-colors hover:bg-accent",
        current && "bg-accent font-medium text-accent-foreground",
      )}
    >
      <Icon className="size-4 shrink-0" aria-hidden="true" />
      <span className="truncate">{entry.label}</span>
    </button>
  );
}

function Sidebar({ pages }: { pages: readonly PageEntry[] }) {
  const { page, go } = useWorkspaceNav();
  const { setting, setTheme } = useTheme();
  const session = useSession();
  const ThemeIcon = THEME_ICON[setting];
  const list = (section: PageEntry["section"]) =>
    pages
      .filter((p) => p.section === section)
      .map((p) => <NavButton key={p.id} entry={p} current={p.id === page} onSelect={() => go(p.id)} />);
  return (
    <nav aria-label="Çalışma alanı" className="flex w-48 shrink-0 flex-col border-r bg-sidebar text-sidebar-foreground">
      <Brand />
      <div className="flex flex-1 flex-col gap-0.5 overflow-y-auto px-2">{list("main")}</div>
      <div className="flex flex-col gap-0.5 border-t px-2 py-2">
        {list("lower")}
        <button
          type="button"
          onClick={() => setTheme(NEXT_THEME[setting])}
          className="flex w-full items-center gap-3 rounded-md px-3 py-2 text-left text-sm hover:bg-accent"
        >
          <ThemeIcon className="size-4" aria-hidden="true" />
          <span>Tema: {THEME_LABEL[setting]}</span>
        </button>
        <button
          type="button"
          onClick={() => void session.signOut()}
          className="flex w-full items-center gap-3 rounded-md px-3 py-2 text-left text-sm hover:bg-accent"
        >
          <LogOut className="size-4" aria-hidden="true" />
          <span>Çıkış Yap</span>
        </button>
      </div>
    </nav>
  );
}

function ScreenFallback() {
  return (
    <div className="flex flex-col gap-3 p-8">
      <Skeleton className="h-8 w-48" />
      <Skeleton className="h-4 w-72" />
    </div>
  );
}

export function WorkspaceShell() {
  const { page, go } = useWorkspaceNav();
  const session = useSession();
  const pages = visiblePages(session.user?.isOwner ?? false);
  useDesktopEvent("menu://settings", () => go("settings"));
  return (
    <div className="flex h-full">
      <Sidebar pages={pages} />
      <main className="min-w-0 flex-1 overflow-hidden">
        {pages.map(({ id, Screen }) => (
          <div key={id} hidden={id !== page} className="h-full overflow-y-auto" data-page={id}>
            <ScreenActivityProvider active={id === page}>
              <Suspense fallback={<ScreenFallback />}>
                <Screen />
              </Suspense>
            </ScreenActivityProvider>
          </div>
        ))}
      </main>
    </div>
  );
}
