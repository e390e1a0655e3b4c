// Where a link leads: a workspace screen when it names one, the system browser otherwise. The one
// router for every link: "navigate" events, the start-up link and notification rows. It never
// throws; an identifier is taken as the link writes it.
import { openUrlInBrowser } from "@/lib/desktop/commands";
import type { WorkspaceNav } from "./navigation";

export type LinkTarget =
  | { kind: "dashboard" }
  | { kind: "task"; id: string }
  | { kind: "browser"; url: string };

const ABSOLUTE = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const WEB = /^https?:\/\//i;
const CONTEXTS = new Set(["dashboard", "portal", "partner"]);
// Only the path and query of a relative link matter; the base is never shown or opened.
const PLACEHOLDER_BASE = "http://link.invalid";

function parse(link: string): { path: string; query: string; web: boolean } {
  try {
    const absolute = ABSOLUTE.test(link);
    const url = absolute ? new URL(link) : new URL(link, PLACEHOLDER_BASE);
    return { path: url.pathname, query: url.search, web: absolute && WEB.test(link) };
  } catch {
    return { path: link, query: "", web: false };
  }
}

export function routeLink(link: string, apiUrl: string): LinkTarget {
  const parsed = parse(link);
  const path = parsed.path.replace(/\/+$/, "") || "/";
  const segments = path.split("/").filter((s) => s !== "");
  const context = segments.length > 0 && CONTEXTS.has(segments[0]!) ? segments.shift()! : null;

  if (context === "dashboard") {
    if (segments.length === 2 && segments[0] === "tasks") return { kind: "task", id: segments[1]! };
    if (segments.length === 0) return { kind: "dashboard" };
  }
  if (path === "/") return { kind: "dashboard" };
  if (parsed.web) return { kind: "browser", url: link };
  // A path without its leading slash would run into the origin and could name another host
  // ("…:47831evil.example"); under the API origin it always starts a path.
  const rooted = path.startsWith("/") ? path : `/${path}`;
  return { kind: "browser", url: `${apiUrl.replace(/\/+$/, "")}${rooted}${parsed.query}` };
}

/** Follows a link in the main window: a screen of the workspace, or the system browser. */
export function followLink(link: string, apiUrl: string, nav: Pick<WorkspaceNav, "go" | "openTask">): void {
  const target = routeLink(link, apiUrl);
  if (target.kind === "task") nav.openTask(target.id);
  else if (target.kind === "dashboard") nav.go("dashboard");
  else void openUrlInBrowser(target.url).catch(() => undefined);
}
