import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { TransferWatcher } from "@/features/ingest/TransferWatcher";
import { NotificationsRoot } from "@/features/notifications/NotificationsRoot";
import { NotificationLoops } from "@/features/notifications/loops/NotificationLoops";
import { SessionProvider } from "@/features/session/SessionProvider";
import { Toaster } from "@/components/ui/sonner";
import { TooltipProvider } from "@/components/ui/tooltip";
import type { Platform } from "@/lib/platform";
import { createQueryClient, useRefetchOnResume } from "@/lib/query-client";
import { ThemeProvider } from "@/lib/theme";
import { ErrorBoundary } from "./ErrorBoundary";
import { MainContent } from "./MainContent";

function CacheProvider({ client, children }: { client: QueryClient; children: ReactNode }) {
  useRefetchOnResume(client);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

export function MainRoot({ client }: { client: QueryClient }) {
  return (
    <ThemeProvider>
      <CacheProvider client={client}>
        <TooltipProvider delayDuration={300}>
          <ErrorBoundary>
            <SessionProvider>
              <NotificationLoops />
              <MainContent />
            </SessionProvider>
          </ErrorBoundary>
        </TooltipProvider>
      </CacheProvider>
      <Toaster />
      <TransferWatcher />
    </ThemeProvider>
  );
}

export function PopupRoot({ client }: { client: QueryClient }) {
  return (
    <ThemeProvider>
      <CacheProvider client={client}>
        <NotificationsRoot />
      </CacheProvider>
    </ThemeProvider>
  );
}

/** The tree this window shows, chosen by its label. */
export function rootFor(label: string, client: QueryClient): ReactNode {
  return label === "notifications" ? <PopupRoot client={client} /> : <MainRoot client={client} />;
}

/** Steps 3 and 4 of start-up: platform class, then the root of this window. */
export function mountUi(
  container: HTMLElement,
  options: { windowLabel: string; platform: Platform; client?: QueryClient },
): Root {
  const root = document.documentElement;
  root.classList.add(`platform-${options.platform}`);
  if (options.windowLabel !== "notifications") root.classList.add("main-window");
  const reactRoot = createRoot(container);
  reactRoot.render(rootFor(options.windowLabel, options.client ?? createQueryClient()));
  return reactRoot;
}
