// Renders a component inside the providers a workspace screen expects: theme, a fresh cache,
// a session of the test's choosing, workspace navigation and screen activity, over a fake
// host bridge.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { render, type RenderResult } from "@testing-library/react";
import type { ReactNode } from "react";
import { TooltipProvider } from "@/components/ui/tooltip";
import { SessionContext, type Session, type SessionUser } from "@/shared/session-context";
import { WorkspaceNavProvider, type PageId } from "@/shared/navigation";
import { ScreenActivityProvider } from "@/shared/screen-activity";
import { ThemeProvider } from "@/lib/theme";
import { DEFAULT_SETTINGS, type AppSettings } from "@/lib/desktop/types";
import { installFakeIpc, type FakeIpc, type Handler } from "./fake-ipc";

export const TEST_USER: SessionUser = {
  name: "Ayşe Yılmaz",
  email: "ayse@ajans.example",
  image: null,
};

/** A signed-in session; `signOuts` counts calls to logout(), `saved` the settings patches. */
export function testSession(
  overrides: Partial<Session> = {},
): Session & { signOuts: number; saved: Partial<AppSettings>[] } {
  const session = {
    loading: false,
    authenticated: true,
    isOwner: false,
    token: "test-token",
    apiUrl: "http://127.0.0.1:8787",
    settings: { ...DEFAULT_SETTINGS, user_name: TEST_USER.name, user_email: TEST_USER.email },
    user: TEST_USER,
    signOuts: 0,
    saved: [] as Partial<AppSettings>[],
    async login() {},
    async logout() {
      session.signOuts += 1;
    },
    async updateSettings(patch: Partial<AppSettings>) {
      session.saved.push(patch);
      session.settings = { ...session.settings, ...patch };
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
