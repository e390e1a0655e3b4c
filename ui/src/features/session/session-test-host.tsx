// A host and platform for the session's tests: the fake bridge answers the session commands the
// way the real host does (start_session → "session-refreshed", end_session → "session-expired"),
// and the platform's answers are set per test.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render } from "@testing-library/react";
import { toBase64 } from "@/lib/desktop/http";
import type { AppSettings, RefreshOutcome } from "@/lib/desktop/types";
import { installFakeIpc } from "@/test/fake-ipc";
import { Toaster } from "@/components/ui/sonner";
import { ThemeProvider } from "@/lib/theme";
import { SessionProvider } from "./SessionProvider";
import { useSession } from "@/shared/session-context";
import { SignInScreen } from "./SignInScreen";

export const API = "http://platform.test";

export interface Answer {
  status: number;
  body?: unknown;
  /** Raw text instead of JSON. */
  text?: string;
}

export interface HostOptions {
  settings?: Partial<AppSettings> | (() => never);
  storedToken?: string | null;
  refreshToken?: string | null;
  profile?: Answer | (() => never);
  exchange?: Answer;
  refresh?: RefreshOutcome;
}

const json = (a: Answer) => {
  const text = a.text ?? (a.body === undefined ? "" : JSON.stringify(a.body));
  return {
    status: a.status,
    statusText: "",
    url: "",
    headers: [["content-type", "application/json"]],
    body: toBase64(new TextEncoder().encode(text)),
  };
};

export const profileAnswer = (p: Record<string, unknown>): Answer => ({ status: 200, body: { json: p } });
export const unauthorized: Answer = {
  status: 401,
  body: { json: { defined: false, code: "UNAUTHORIZED", status: 401, message: "Unauthorized" } },
};

export function fakeHost(options: HostOptions = {}) {
  const state = {
    saved: [] as AppSettings[],
    opened: [] as string[],
    requests: [] as { url: string; headers: [string, string][]; body: string }[],
    sessions: [] as Record<string, unknown>[],
    stored: options.storedToken ?? null,
    options,
  };
  const ipc = installFakeIpc({
    handlers: {
      get_settings: () => (typeof options.settings === "function" ? options.settings() : (options.settings ?? {})),
      save_settings: (a) => void state.saved.push(a?.settings as AppSettings),
      get_auth_token: () => state.stored,
      get_refresh_token: () => (state.stored ? (options.refreshToken ?? "refresh-1") : null),
      start_auth_listener: () => 4321,
      open_url_in_browser: (a) => void state.opened.push(String(a?.url)),
      start_session: (a) => {
        state.sessions.push(a ?? {});
        state.stored = String(a?.accessToken);
        void Promise.resolve().then(() => ipc.deliver("session-refreshed", { accessToken: a?.accessToken, expiresIn: a?.expiresIn }));
        return null;
      },
      end_session: () => {
        state.stored = null;
        void Promise.resolve().then(() => ipc.deliver("session-expired", null));
        return null;
      },
      refresh_session: () => options.refresh ?? { outcome: "transient" },
      take_pending_deep_link: () => null,
      "host:window.set_min_size": () => null,
      "host:window.set_size": () => null,
      "host:window.center": () => null,
      "host:window.set_theme": () => null,
      "host:http.fetch": (a) => {
        const url = String(a?.url);
        const body = a?.body ? new TextDecoder().decode(Uint8Array.from(atob(String(a.body)), (c) => c.charCodeAt(0))) : "";
        state.requests.push({ url, headers: a?.headers as [string, string][], body });
        if (url === `${API}/api/auth/token-exchange`) return json(options.exchange ?? { status: 500 });
        if (url === `${API}/api/auth/logout`) return json({ status: 200, body: { success: true } });
        if (url === `${API}/api/rpc/profile/me`) {
          if (typeof options.profile === "function") return options.profile();
          return json(options.profile ?? profileAnswer({ name: "Selin Aydın", email: "selin@ajans.example", roles: [] }));
        }
        return json({ status: 404 });
      },
    },
  });
  return { ipc, state };
}

export function Probe() {
  const s = useSession();
  if (s.loading) return <p>Yükleniyor...</p>;
  if (!s.authenticated) return <SignInScreen environment={null} />;
  return (
    <div>
      <p data-testid="user">{s.user?.name}</p>
      <p data-testid="owner">{String(s.isOwner)}</p>
      <button type="button" onClick={() => void s.logout()}>
        Çıkış Yap
      </button>
    </div>
  );
}

export async function renderSession(options: HostOptions = {}, client = new QueryClient()) {
  const host = fakeHost(options);
  const view = render(
    <ThemeProvider>
      <QueryClientProvider client={client}>
        <SessionProvider apiUrl={API}>
          <Probe />
        </SessionProvider>
      </QueryClientProvider>
      <Toaster />
    </ThemeProvider>,
  );
  // Let the start-up load finish.
  await act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
  return { ...host, view, client };
}
