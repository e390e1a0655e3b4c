import { QueryClient } from "@tanstack/react-query";
import { act, fireEvent, screen } from "@testing-library/react";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { waitForToastRemoval } from "@/test/toasts";
import { toast } from "@/components/ui/sonner";
import { getApiOrigin, getApiToken, setApiCredentials } from "@/lib/api/client";
import * as crash from "@/lib/crash-reporting";
import { REFRESH_AHEAD_MS, REFRESH_CHECK_MS } from "./SessionProvider";
import { API, profileAnswer, renderSession, unauthorized, type Answer } from "./session-test-host";
import { SIGN_IN_TEXT } from "./sign-in-failure";

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  });

const pair = { accessToken: "acc-1", refreshToken: "ref-1", expiresIn: 900 };
const SELIN = { name: "Selin Aydın", email: "selin@ajans.example", image: "", roles: [{ roleName: "owner" }] };

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  act(() => toast.dismiss());
});

/** Presses the button, then answers as the host's listener does with this code and state. */
async function signIn(host: Awaited<ReturnType<typeof renderSession>>, callback: (state: string) => Record<string, unknown>) {
  fireEvent.click(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" }));
  await settle();
  const opened = new URL(host.state.opened.at(-1)!);
  await act(async () => host.ipc.deliver("auth-callback", callback(opened.searchParams.get("state")!)));
  await settle();
  return opened;
}

afterAll(waitForToastRemoval);

describe("sign-in", () => {
  it("opens the sign-in page, exchanges the code with the verifier and becomes signed in through session-refreshed", async () => {
    const host = await renderSession({ exchange: { status: 200, body: pair }, profile: profileAnswer(SELIN) });
    const opened = await signIn(host, (state) => ({ code: "the-code", state }));
    expect(opened.origin + opened.pathname).toBe(`${API}/login`);
    expect(opened.searchParams.get("callback")).toBe("http://127.0.0.1:4321/auth/callback");

    const exchange = host.state.requests.find((r) => r.url.endsWith("/api/auth/token-exchange"))!;
    const sent = JSON.parse(exchange.body) as { code: string; code_verifier: string };
    expect(sent.code).toBe("the-code");
    expect(sent.code_verifier).toHaveLength(43);
    expect(exchange.headers.some(([n]) => n.toLowerCase() === "authorization")).toBe(false);
    // the profile read carried the new token before the host stored it
    const profileRead = host.state.requests.find((r) => r.url.endsWith("/api/rpc/profile/me"))!;
    expect(profileRead.headers).toContainEqual(["authorization", "Bearer acc-1"]);
    expect(host.state.sessions).toStrictEqual([pair]);
    expect(screen.getByTestId("user")).toHaveTextContent("Selin Aydın");
    expect(screen.getByTestId("owner")).toHaveTextContent("true");
    expect(host.state.saved.at(-1)).toMatchObject({ user_name: "Selin Aydın", user_email: SELIN.email, user_image: null });

    // a repeated callback after success finds no pending sign-in
    await act(async () => host.ipc.deliver("auth-callback", { code: "the-code", state: opened.searchParams.get("state") }));
    await settle();
    expect(host.state.requests.filter((r) => r.url.endsWith("/token-exchange"))).toHaveLength(1);
  });

  it("a callback without a code changes nothing: the sign-in stays pending", async () => {
    const host = await renderSession({ exchange: { status: 200, body: pair } });
    fireEvent.click(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" }));
    await settle();
    const state = new URL(host.state.opened[0]!).searchParams.get("state");
    await act(async () => host.ipc.deliver("auth-callback", { state }));
    await settle();
    expect(host.state.requests).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Tarayıcıdan giriş bekleniyor..." })).toBeDisabled();
    await act(async () => host.ipc.deliver("auth-callback", { code: "c", state }));
    await settle();
    expect(host.state.sessions).toHaveLength(1);
  });

  it.each<[string, Answer | undefined, (s: string) => string, string, string, boolean]>([
    ["wrong state", undefined, (s) => `${s}x`, SIGN_IN_TEXT.stateMismatch, "state-mismatch", false],
    ["exchange refused", { status: 400, body: { error: "invalid_grant" } }, (s) => s, SIGN_IN_TEXT.exchangeStatus(400), "token-exchange-400", false],
    ["expiresIn as a string", { status: 200, body: { ...pair, expiresIn: "900" } }, (s) => s, SIGN_IN_TEXT.exchangeShape, "token-exchange-shape", false],
    ["empty refresh token", { status: 200, body: { ...pair, refreshToken: "" } }, (s) => s, SIGN_IN_TEXT.exchangeShape, "token-exchange-shape", false],
    ["answer is not JSON", { status: 200, text: "<html>" }, (s) => s, SIGN_IN_TEXT.exception, "callback-exception", true],
  ])("%s: Turkish error, tagged report, auth-flow-failed, nothing stored, button idle", async (_n, exchange, state, text, tag, isException) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const exception = vi.spyOn(crash, "captureException");
    const message = vi.spyOn(crash, "captureMessage");
    const host = await renderSession({ exchange });
    await signIn(host, (s) => ({ code: "c", state: state(s) }));

    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(logged.mock.calls.some(([m]) => m === `Auth callback failed [${tag}]`)).toBe(true);
    if (isException) {
      expect(exception).toHaveBeenCalledWith(expect.anything(), { tags: { context: `auth:${tag}` } });
    } else {
      expect(message).toHaveBeenCalledWith(`Auth callback failed: ${tag}`, { level: "error" });
    }
    expect(host.ipc.emitted).toContainEqual({ event: "auth-flow-failed", payload: undefined });
    expect(host.state.sessions).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeEnabled();
    // nothing of the answer (which may hold tokens) reached the log
    expect(JSON.stringify(logged.mock.calls)).not.toContain("acc-1");
    if (tag === "state-mismatch") expect(host.state.requests).toHaveLength(0);
  });

  it("a callback of an older attempt is refused and discards the newer pending one", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const host = await renderSession({ exchange: { status: 200, body: pair }, profile: profileAnswer(SELIN) });
    fireEvent.click(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" }));
    await settle();
    const older = new URL(host.state.opened.at(-1)!).searchParams.get("state")!;
    // The user gives up on the first browser tab and starts again.
    await act(async () => host.ipc.deliver("auth-flow-failed"));
    fireEvent.click(await screen.findByRole("button", { name: "Tarayıcıda Giriş Yap" }));
    await settle();
    const newer = new URL(host.state.opened.at(-1)!).searchParams.get("state")!;
    expect(newer).not.toBe(older);
    await act(async () => host.ipc.deliver("auth-callback", { code: "old", state: older }));
    await settle();
    expect(await screen.findByText(SIGN_IN_TEXT.stateMismatch)).toBeInTheDocument();
    // The newer attempt's own callback now finds nothing pending.
    await act(async () => host.ipc.deliver("auth-callback", { code: "new", state: newer }));
    await settle();
    expect(host.state.requests.filter((r) => r.url.endsWith("/token-exchange"))).toHaveLength(0);
    expect(host.state.sessions).toHaveLength(0);
  });

  it("a failed profile read after the exchange is a callback exception and starts no session", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const host = await renderSession({ exchange: { status: 200, body: pair }, profile: { status: 500, body: {} } });
    await signIn(host, (state) => ({ code: "c", state }));
    expect(await screen.findByText(SIGN_IN_TEXT.exception)).toBeInTheDocument();
    expect(host.state.sessions).toHaveLength(0);
  });

  it("a listener that cannot be started leaves the button idle without a message", async () => {
    const host = await renderSession();
    host.ipc.handlers.start_auth_listener = () => {
      throw "Loopback listener başlatılamadı: x";
    };
    fireEvent.click(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" }));
    await settle();
    expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeEnabled();
    expect(screen.queryByText("Tarayıcıda giriş yaptıktan sonra otomatik olarak yönlendirileceksiniz.")).toBeNull();
  });
});

describe("start-up", () => {
  it.each<[string, Answer | (() => never), boolean, string | null]>([
    ["profile read succeeds", profileAnswer(SELIN), true, "Selin Aydın"],
    ["no network keeps the stored identity", () => { throw "Bağlantı kurulamadı"; }, true, "Ayşe Yılmaz"],
    ["server ended the session", unauthorized, false, null],
  ])("%s", async (_n, profile, signedIn, name) => {
    const host = await renderSession({
      storedToken: "stored",
      settings: { user_name: "Ayşe Yılmaz", user_email: "ayse@ajans.example", base_folder: "/m" },
      profile,
      refresh: { outcome: "session-dead" },
    });
    if (signedIn) expect(screen.getByTestId("user")).toHaveTextContent(name!);
    else {
      expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeInTheDocument();
      expect(host.state.saved.at(-1)).toMatchObject({ user_name: null, user_email: null, user_image: null, base_folder: "/m" });
    }
  });

  it("a settings read that fails is logged and the window opens signed out with the defaults", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    setApiCredentials("", null);
    await renderSession({ storedToken: "stored", settings: () => { throw "okunamadı"; } });
    expect(logged).toHaveBeenCalledWith("Settings load error:", expect.objectContaining({ code: "failed", message: "okunamadı" }));
    // signed out, reads that need no sign-in still reach the platform
    expect([getApiOrigin(), getApiToken()]).toStrictEqual([API, ""]);
    expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeInTheDocument();
  });
});

describe("signed in", () => {
  it("refreshes on the minute timer only once the expiry is known and less than five minutes ahead", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    const host = await renderSession({ storedToken: "stored", refresh: { outcome: "transient" } });
    const refreshes = () => host.ipc.calls.filter((c) => c.cmd === "refresh_session");
    await act(async () => vi.advanceTimersByTime(10 * REFRESH_CHECK_MS));
    expect(refreshes()).toHaveLength(0); // expiry not yet known

    await act(async () => host.ipc.deliver("session-refreshed", { accessToken: "t2", expiresIn: 600 }));
    await act(async () => vi.advanceTimersByTime(5 * REFRESH_CHECK_MS));
    expect(refreshes()).toHaveLength(0); // exactly five minutes left is not less than five
    expect(600_000 - 5 * REFRESH_CHECK_MS).toBe(REFRESH_AHEAD_MS);
    await act(async () => vi.advanceTimersByTime(REFRESH_CHECK_MS));
    expect(refreshes()).toStrictEqual([{ cmd: "refresh_session", args: { apiUrl: API } }]);

    await act(async () => host.ipc.deliver("session-expired", null));
    await act(async () => vi.advanceTimersByTime(10 * REFRESH_CHECK_MS));
    expect(refreshes()).toHaveLength(1); // no timer without a token
  });

  it("sign-out posts the refresh token, ends the session, clears the whole cache and shrinks the window", async () => {
    const client = new QueryClient();
    client.setQueryData(["tasks", "list", {}], [{ id: 1 }]);
    const host = await renderSession({ storedToken: "stored", profile: profileAnswer(SELIN) }, client);
    expect(host.ipc.calls).toContainEqual({ cmd: "host:window.set_size", args: { width: 1100, height: 750 } });
    expect(client.getQueryData(["tasks", "list", {}])).toBeDefined();

    fireEvent.click(screen.getByRole("button", { name: "Çıkış Yap" }));
    await settle();
    const logoutPost = host.state.requests.find((r) => r.url === `${API}/api/auth/logout`)!;
    expect(JSON.parse(logoutPost.body)).toStrictEqual({ refreshToken: "refresh-1" });
    expect(logoutPost.headers.some(([n]) => n.toLowerCase() === "authorization")).toBe(false);
    expect(host.ipc.calls.map((c) => c.cmd)).toContain("end_session");
    expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeInTheDocument();
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(host.state.saved.at(-1)).toMatchObject({ user_name: null, user_email: null, user_image: null });
    const sizes = host.ipc.calls.filter((c) => c.cmd.startsWith("host:window.set_")).map((c) => [c.cmd, c.args]);
    expect(sizes.slice(-2)).toStrictEqual([
      ["host:window.set_min_size", { width: 420, height: 520 }],
      ["host:window.set_size", { width: 420, height: 520 }],
    ]);

    // the next sign-in is a first time again; a token rotation is not
    await act(async () => host.ipc.deliver("session-refreshed", { accessToken: "n", expiresIn: 900 }));
    await settle();
    await act(async () => host.ipc.deliver("session-refreshed", { accessToken: "m", expiresIn: 900 }));
    await settle();
    const large = host.ipc.calls.filter((c) => c.cmd === "host:window.set_size" && c.args?.width === 1100);
    expect(large).toHaveLength(2);
    expect(host.ipc.calls.filter((c) => c.cmd === "host:window.set_min_size").at(-1)?.args).toStrictEqual({ width: 800, height: 600 });
  });

  it('"tray-logout" signs out', async () => {
    const host = await renderSession({ storedToken: "stored" });
    await act(async () => host.ipc.deliver("tray-logout", null));
    await settle();
    expect(host.ipc.calls.map((c) => c.cmd)).toContain("end_session");
    expect(screen.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeInTheDocument();
  });
});
