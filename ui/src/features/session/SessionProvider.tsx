// Knows whether someone is signed in. The host keeps the tokens; this window holds only the
// current access token in memory, learns new ones from "session-refreshed" and forgets it on
// "session-expired". Sign-in runs in the system browser with a proof key.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ProcedureError, setApiCredentials } from "@/lib/api/client";
import {
  endSession,
  getAuthToken,
  getRefreshToken,
  getSettings,
  openUrlInBrowser,
  refreshSessionSafely,
  saveSettings,
  startAuthListener,
  startSession,
} from "@/lib/desktop/commands";
import { subscribeEvent } from "@/lib/desktop/events";
import { DEFAULT_SETTINGS, type AppSettings, type AuthCallbackPayload } from "@/lib/desktop/types";
import { environmentResult } from "@/lib/environment";
import { asTokenPair, postLogout, postTokenExchange } from "./auth-requests";
import { CLEARED_USER_FIELDS, fetchProfile, isOwnerProfile, userFieldsOf } from "./profile";
import { callbackAddress, createProofKey, signInPageUrl } from "./proof-key";
import { SessionContext, type Session, type SessionUser } from "@/shared/session-context";
import { reportSignInFailure, SIGN_IN_TEXT, SignInFailure } from "./sign-in-failure";
import { useWindowFollowsSession } from "./window-size";

export const REFRESH_CHECK_MS = 60_000;
export const REFRESH_AHEAD_MS = 300_000;

interface PendingSignIn {
  codeVerifier: string;
  state: string;
}

const defaultApiUrl = () => (environmentResult.ok ? environmentResult.environment.apiOrigin : "");

const withDefaults = (loaded: unknown): AppSettings => ({
  ...DEFAULT_SETTINGS,
  ...(typeof loaded === "object" && loaded !== null ? (loaded as Partial<AppSettings>) : {}),
});

export function SessionProvider({ children, apiUrl: apiUrlProp }: { children: ReactNode; apiUrl?: string }) {
  const queryClient = useQueryClient();
  const [apiUrl] = useState(() => {
    const url = apiUrlProp ?? defaultApiUrl();
    // Reads that need no sign-in (the update check) go to this origin from the first render on.
    setApiCredentials(url, null);
    return url;
  });
  const [loading, setLoading] = useState(true);
  const [token, setTokenState] = useState<string | null>(null);
  const [isOwner, setIsOwner] = useState(false);
  const [settings, setSettingsState] = useState<AppSettings>(() => ({ ...DEFAULT_SETTINGS }));

  // Handlers run outside render; they read and write the latest values through these.
  const settingsRef = useRef(settings);
  const tokenRef = useRef<string | null>(null);
  const expiresAtRef = useRef<number | null>(null);
  const pendingRef = useRef<PendingSignIn | null>(null);

  const setToken = useCallback(
    (next: string | null) => {
      tokenRef.current = next;
      // At once, not after the render: a read started right now must carry this token.
      setApiCredentials(apiUrl, next);
      setTokenState(next);
    },
    [apiUrl],
  );

  const applySettings = useCallback((next: AppSettings) => {
    settingsRef.current = next;
    setSettingsState(next);
  }, []);

  /** Merges into the latest record and saves the whole of it. */
  const saveMerged = useCallback(
    async (patch: Partial<AppSettings>) => {
      const next = { ...settingsRef.current, ...patch };
      applySettings(next);
      await saveSettings(next);
    },
    [applySettings],
  );

  const saveQuietly = useCallback(
    (patch: Partial<AppSettings>) =>
      saveMerged(patch).catch((e: unknown) => console.error("Settings save error:", e)),
    [saveMerged],
  );

  // ---- token events ----
  useEffect(() => {
    const offRefreshed = subscribeEvent("session-refreshed", (payload) => {
      if (!payload || typeof payload.accessToken !== "string" || payload.accessToken === "") return;
      const seconds = Number(payload.expiresIn);
      expiresAtRef.current = Number.isFinite(seconds) ? Date.now() + seconds * 1000 : null;
      setToken(payload.accessToken);
    });
    const offExpired = subscribeEvent("session-expired", () => {
      expiresAtRef.current = null;
      setToken(null);
      setIsOwner(false);
      void saveQuietly(CLEARED_USER_FIELDS);
    });
    return () => {
      offRefreshed();
      offExpired();
    };
  }, [setToken, saveQuietly]);

  // ---- start-up load ----
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      let stored: string | null = null;
      try {
        const [loaded, storedToken] = await Promise.all([getSettings(), getAuthToken()]);
        applySettings(withDefaults(loaded));
        stored = typeof storedToken === "string" && storedToken !== "" ? storedToken : null;
      } catch (e) {
        console.error("Settings load error:", e);
      }
      if (stored) {
        setToken(stored);
        try {
          const profile = await fetchProfile();
          setIsOwner(isOwnerProfile(profile));
          await saveQuietly(userFieldsOf(profile));
        } catch (e) {
          if (e instanceof ProcedureError && e.status === 401) {
            // The server no longer knows this session (the refresh-and-retry already failed).
            setToken(null);
            setIsOwner(false);
            await saveQuietly(CLEARED_USER_FIELDS);
          }
          // Anything else (offline, server trouble): keep the last known identity.
        }
      }
      setLoading(false);
    })();
  }, [applySettings, saveQuietly, setToken]);

  // ---- sign-in ----
  const login = useCallback(async () => {
    const port = await startAuthListener();
    const key = await createProofKey();
    pendingRef.current = { codeVerifier: key.codeVerifier, state: key.state };
    await openUrlInBrowser(signInPageUrl(apiUrl, callbackAddress(port), key));
  }, [apiUrl]);

  const completeSignIn = useCallback(
    async (code: string, state: string | undefined, pending: PendingSignIn) => {
      if (state !== pending.state) throw new SignInFailure(SIGN_IN_TEXT.stateMismatch, "state-mismatch");
      try {
        const response = await postTokenExchange(apiUrl, code, pending.codeVerifier);
        if (response.status < 200 || response.status > 299) {
          await response.body?.cancel().catch(() => undefined);
          throw new SignInFailure(SIGN_IN_TEXT.exchangeStatus(response.status), `token-exchange-${response.status}`);
        }
        const pair = asTokenPair(JSON.parse(await response.text()));
        if (!pair) throw new SignInFailure(SIGN_IN_TEXT.exchangeShape, "token-exchange-shape");
        setApiCredentials(apiUrl, pair.accessToken);
        const profile = await fetchProfile();
        await startSession(pair.accessToken, pair.refreshToken, pair.expiresIn);
        setIsOwner(isOwnerProfile(profile));
        await saveMerged(userFieldsOf(profile));
      } catch (e) {
        // Until "session-refreshed" arrives, requests go on with the token this window holds.
        setApiCredentials(apiUrl, tokenRef.current);
        if (e instanceof SignInFailure) throw e;
        throw new SignInFailure(SIGN_IN_TEXT.exception, "callback-exception", e);
      }
    },
    [apiUrl, saveMerged],
  );

  useEffect(
    () =>
      subscribeEvent("auth-callback", (payload: AuthCallbackPayload | null) => {
        if (!payload || typeof payload.code !== "string" || payload.code === "") return;
        const pending = pendingRef.current;
        pendingRef.current = null;
        if (!pending) return; // late or repeated callback
        completeSignIn(payload.code, payload.state, pending).catch((e: unknown) =>
          reportSignInFailure(
            e instanceof SignInFailure ? e : new SignInFailure(SIGN_IN_TEXT.exception, "callback-exception", e),
          ),
        );
      }),
    [completeSignIn],
  );

  // ---- sign-out ----
  const logout = useCallback(async () => {
    let refreshToken: string | null = null;
    try {
      refreshToken = await getRefreshToken();
    } catch {
      // without it the platform's session simply runs out by itself
    }
    if (typeof refreshToken === "string" && refreshToken !== "") {
      postLogout(apiUrl, refreshToken).then(
        (r) => r.body?.cancel().catch(() => undefined),
        () => undefined,
      );
    }
    try {
      await endSession();
    } catch (e) {
      console.error("Sign-out failed:", e);
    }
  }, [apiUrl]);

  useEffect(() => subscribeEvent("tray-logout", () => void logout()), [logout]);

  // ---- proactive refresh, while a token is held ----
  const holdsToken = token !== null;
  useEffect(() => {
    if (!holdsToken) return;
    const timer = setInterval(() => {
      const expiresAt = expiresAtRef.current;
      if (expiresAt !== null && expiresAt - Date.now() < REFRESH_AHEAD_MS) void refreshSessionSafely(apiUrl);
    }, REFRESH_CHECK_MS);
    return () => clearInterval(timer);
  }, [holdsToken, apiUrl]);

  // ---- nothing of the previous user survives a sign-out ----
  const wasAuthenticated = useRef(false);
  useEffect(() => {
    if (wasAuthenticated.current && !holdsToken) queryClient.clear();
    wasAuthenticated.current = holdsToken;
  }, [holdsToken, queryClient]);

  useWindowFollowsSession(loading, holdsToken);

  const updateSettings = useCallback((patch: Partial<AppSettings>) => saveMerged(patch), [saveMerged]);

  const value = useMemo<Session>(() => {
    const user: SessionUser | null = holdsToken
      ? { name: settings.user_name || "Kullanıcı", email: settings.user_email, image: settings.user_image }
      : null;
    return {
      loading,
      authenticated: holdsToken,
      isOwner,
      token,
      apiUrl,
      settings,
      user,
      login,
      logout,
      updateSettings,
    };
  }, [loading, holdsToken, isOwner, token, apiUrl, settings, login, logout, updateSettings]);

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
