// The session as screens read it: whether someone is signed in, against which platform origin,
// the desktop settings, and the operations that change them. Screens depend only on
// useSession(); the provider that fills it owns tokens, refresh and the sign-in flow.
import { createContext, useContext } from "react";
import type { AppSettings } from "@/lib/desktop/types";

/** Who is signed in, for display: from the profile, or the last stored identity offline. */
export interface SessionUser {
  name: string;
  email: string | null;
  /** Picture address, or null for initials. */
  image: string | null;
}

export interface Session {
  /** True until the start-up load has finished. */
  loading: boolean;
  /** A token is held. */
  authenticated: boolean;
  /** The signed-in user holds the "owner" role: sees the owner-only pages (briefings). */
  isOwner: boolean;
  /** The current access token (memory only). */
  token: string | null;
  /** Platform origin this window talks to, fixed for the life of the window. */
  apiUrl: string;
  /** The desktop settings as last loaded or saved. */
  settings: AppSettings;
  /** Set exactly while signed in; built from the settings' user fields. */
  user: SessionUser | null;
  /** Starts a browser sign-in; rejects when the listener or the browser cannot be started. */
  login(): Promise<void>;
  /** Signs out; the state changes when the host's "session-expired" arrives. */
  logout(): Promise<void>;
  /** Merges into the latest settings and saves the whole record; rejects when saving fails. */
  updateSettings(patch: Partial<AppSettings>): Promise<void>;
}

export const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const value = useContext(SessionContext);
  if (!value) throw new Error("useSession outside a session provider");
  return value;
}
