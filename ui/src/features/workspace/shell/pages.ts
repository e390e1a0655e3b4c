// The workspace's pages: identifiers, sidebar labels, who may see them, and the screen each
// shows. Screens load lazily, each in its own chunk, when the shell first shows them.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export type PageId =
  | "dashboard"
  | "tasks"
  | "work-hours"
  | "media"
  | "knowledge-base"
  | "briefings"
  | "settings"
  | "weather"
  | "ai"
  | "whatsapp"
  | "notifications";

export interface PageEntry {
  id: PageId;
  /** Sidebar label and screen title. */
  label: string;
  /** "main": the page list in the middle of the sidebar; "lower": the buttons at its foot. */
  section: "main" | "lower";
  ownerOnly: boolean;
  Screen: LazyExoticComponent<ComponentType>;
  /** Loads the screen's chunk ahead of rendering (the same load the lazy component uses). */
  load(): Promise<unknown>;
}

const page = (
  id: PageId,
  label: string,
  section: PageEntry["section"],
  load: () => Promise<{ default: ComponentType }>,
  ownerOnly = false,
): PageEntry => {
  let loading: Promise<{ default: ComponentType }> | null = null;
  const once = () => (loading ??= load());
  return { id, label, section, ownerOnly, Screen: lazy(once), load: once };
};

export const PAGES: readonly PageEntry[] = [
  page("dashboard", "Kontrol Paneli", "main", () => import("../dashboard/DashboardScreen")),
  page("tasks", "Görevler", "main", () => import("../../tasks/TasksScreen")),
  page("work-hours", "Çalışma Saatlerim", "main", () => import("../work-hours/WorkHoursScreen")),
  page("media", "Medya Aktarımı", "main", () => import("../../ingest/IngestScreen")),
  page("knowledge-base", "Bilgi Bankası", "main", () => import("../knowledge-base/KnowledgeBaseScreen")),
  page("briefings", "Brifingler", "main", () => import("../briefings/BriefingsScreen"), true),
  page("settings", "Ayarlar", "main", () => import("../settings/SettingsScreen")),
  page("weather", "Hava Durumu", "lower", () => import("../weather/WeatherScreen")),
  page("ai", "AI Asistan", "lower", () => import("../assistant/AssistantScreen")),
  page("whatsapp", "WhatsApp", "lower", () => import("../whatsapp/WhatsappScreen")),
  page("notifications", "Bildirimler", "lower", () => import("../../notifications/NotificationsScreen")),
];

export const PAGE_IDS: readonly PageId[] = PAGES.map((p) => p.id);

export const pageEntry = (id: PageId): PageEntry => PAGES.find((p) => p.id === id)!;

/** The pages this user may open (briefings only for owners). */
export const visiblePages = (isOwner: boolean): readonly PageEntry[] => PAGES.filter((p) => !p.ownerOnly || isOwner);

export const isPageId = (value: unknown): value is PageId => typeof value === "string" && (PAGE_IDS as readonly string[]).includes(value);
