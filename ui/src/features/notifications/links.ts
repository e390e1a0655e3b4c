// Where a notification's link leads.
import { openUrlInBrowser } from "../../lib/desktop/commands";
import type { WorkspaceNav } from "../workspace/shell/navigation";

/** The notifications window hands links to the main window as absolute addresses. */
export function absoluteLink(link: string, apiOrigin: string): string {
  return link.startsWith("http") ? link : `${apiOrigin.replace(/\/+$/, "")}${link.startsWith("/") ? "" : "/"}${link}`;
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const CONTEXTS = new Set(["dashboard", "portal", "partner"]);

export type LinkTarget = { kind: "task"; id: string } | { kind: "dashboard" } | { kind: "browser"; url: string };

/** A link from the workspace's own pages opens there; anything else opens in the browser. */
export function linkTarget(link: string, apiOrigin: string): LinkTarget {
  let url: URL | null = null;
  try {
    url = SCHEME.test(link) ? new URL(link) : new URL(link, "http://placeholder.invalid");
  } catch {
    url = null;
  }
  const path = url ? url.pathname.replace(/\/+$/, "") || "/" : link;
  const query = url ? url.search : "";
  const segments = path.split("/").filter(Boolean);
  const context = segments[0] !== undefined && CONTEXTS.has(segments[0]) ? segments.shift()! : null;
  if (context === "dashboard" && segments.length === 2 && segments[0] === "tasks") return { kind: "task", id: decodeURIComponent(segments[1]!) };
  if (context === "dashboard" && segments.length === 0) return { kind: "dashboard" };
  if (path === "/") return { kind: "dashboard" };
  if (/^https?:\/\//i.test(link)) return { kind: "browser", url: link };
  return { kind: "browser", url: `${apiOrigin.replace(/\/+$/, "")}${path}${query}` };
}

/** Follows a link inside the main window. */
export function followLink(link: string, apiOrigin: string, nav: Pick<WorkspaceNav, "go" | "openTask">): void {
  const target = linkTarget(link, apiOrigin);
  if (target.kind === "task") nav.openTask(target.id);
  else if (target.kind === "dashboard") nav.go("dashboard");
  else void openUrlInBrowser(target.url).catch(() => undefined);
}
