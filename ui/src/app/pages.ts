// The workspace's pages: identifiers, sidebar labels, who may see them, and the screen each
// shows. Screens load lazily, each in its own chunk, when the shell first shows them.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { PageId } from "@/shared/navigation";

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
  page("dashboard", "Kontrol Paneli", "main", () => import("@/features/workspace/dashboard/DashboardScreen")),
  page("tasks", "Görevler", "main", () => import("@/features/tasks/TasksScreen")),
  page("work-hours", "Çalışma Saatlerim", "main", () => import("@/features/workspace/work-hours/WorkHoursScreen")),
  page("media", "Medya Aktarımı", "main", () => import("@/features/ingest/IngestScreen")),
  page("knowledge-base", "Bilgi Bankası", "main", () => import("@/features/workspace/knowledge-base/KnowledgeBaseScreen")),
  page("briefings", "Brifingler", "main", () => import("@/features/workspace/briefings/BriefingsScreen"), true),
  page("settings", "Ayarlar", "main", () => import("@/features/workspace/settings/SettingsScreen")),
  page("weather", "Hava Durumu", "lower", () => import("@/features/workspace/weather/WeatherScreen")),
  page("ai", "AI Asistan", "lower", () => import("@/features/workspace/assistant/AssistantScreen")),
  page("whatsapp", "WhatsApp", "lower", () => import("@/features/workspace/whatsapp/WhatsappScreen")),
  page("notifications", "Bildirimler", "lower", () => import("@/features/notifications/NotificationsScreen")),
];

export const PAGE_IDS: readonly PageId[] = PAGES.map((p) => p.id);

export const pageEntry = (id: PageId): PageEntry => PAGES.find((p) => p.id === id)!;

/** The pages this user may open (briefings only for owners). */
export const visiblePages = (isOwner: boolean): readonly PageEntry[] => PAGES.filter((p) => !p.ownerOnly || isOwner);

export const isPageId = (value: unknown): value is PageId => typeof value === "string" && (PAGE_IDS as readonly string[]).includes(value);
