// Renders a component inside the providers a workspace screen expects: theme, a fresh cache,
// a session of the test's choosing, workspace navigation and screen activity, over a fake
// host bridge.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { TooltipProvider } from "../components/ui/tooltip";
import { SessionContext, type Session, type SessionUser } from "../features/session/session-context";
import { WorkspaceNavProvider } from "../features/workspace/shell/navigation";
import type { PageId } from "../features/workspace/shell/pages";
import { ScreenActivityProvider } from "../features/workspace/shell/screen-activity";
import { ThemeProvider } from "../lib/theme";
import { installFakeIpc, type FakeIpc, type Handler } from "./fake-ipc";

export const TEST_USER: SessionUser = {
  id: 7,
  name: "Ayşe Yılmaz",
  email: "ayse@ajans.example",
  image: null,
  role: "member",
  isOwner: false,
};

/** A signed-in session; `signOuts` counts calls to signOut(). */
export function testSession(overrides: Partial<Session> = {}): Session & { signOuts: number } {
  const session = {
    status: "signed-in" as const,
    user: TEST_USER,
    apiOrigin: "http://127.0.0.1:8787",
    signOuts: 0,
    async signOut() {
      session.signOuts += 1;
    },
    ...overrides,
  };
  return session;
}

/** A cache like the app's, but failed reads are not retried so tests fail fast. */
export const testQueryClient = () =>
  new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: 30_000 }, mutations: { retry: false } } });

export interface RenderWithProvidersOptions {
  session?: Session;
  /** The fake bridge; one with `handlers` is installed when not given. */
  ipc?: FakeIpc;
  handlers?: Record<string, Handler>;
  client?: QueryClient;
  page?: PageId;
  /** Whether the screen counts as shown (default true). */
  active?: boolean;
}

export interface RenderWithProvidersResult extends RenderResult {
  ipc: FakeIpc;
  client: QueryClient;
  session: Session;
  /** Re-renders the same tree with the screen shown or hidden. */
  setActive(active: boolean): void;
}

export function renderWithProviders(ui: ReactNode, options: RenderWithProvidersOptions = {}): RenderWithProvidersResult {
  const ipc = options.ipc ?? installFakeIpc({ handlers: { "host:window.set_theme": () => null, ...options.handlers } });
  const client = options.client ?? testQueryClient();
  const session = options.session ?? testSession();
  const tree = (active: boolean) => (
    <ThemeProvider>
      <QueryClientProvider client={client}>
        <TooltipProvider>
          <SessionContext.Provider value={session}>
            <WorkspaceNavProvider initialPage={options.page ?? "dashboard"}>
              <ScreenActivityProvider active={active}>{ui}</ScreenActivityProvider>
            </WorkspaceNavProvider>
          </SessionContext.Provider>
        </TooltipProvider>
      </QueryClientProvider>
    </ThemeProvider>
  );
  const result = render(tree(options.active ?? true));
  return { ...result, ipc, client, session, setActive: (active) => result.rerender(tree(active)) };
}
