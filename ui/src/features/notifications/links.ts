// A notification's link as the notifications window hands it to the main window. Inside the main
// window, links follow the one link router (shared/link-routing.ts).

/** The notifications window hands links to the main window as absolute addresses. */
export function absoluteLink(link: string, apiOrigin: string): string {
  return link.startsWith("http") ? link : `${apiOrigin.replace(/\/+$/, "")}${link.startsWith("/") ? "" : "/"}${link}`;
}
