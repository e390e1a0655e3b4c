// The session as screens read it: who is signed in, against which platform origin, and how
// to sign out. Screens depend only on useSession(); the provider that fills it owns tokens,
// refresh and the sign-in flow.
import { createContext, useContext } from "react";

export type SessionStatus = "loading" | "signed-out" | "signed-in";

export interface SessionUser {
  id: string | number;
  name: string;
  email: string | null;
  /** Picture address, or null for initials. */
  image: string | null;
  role?: string;
  /** Agency owner: sees the owner-only pages (briefings). */
  isOwner: boolean;
}

export interface Session {
  status: SessionStatus;
  /** Set exactly while signed in. */
  user: SessionUser | null;
  /** Platform origin this window talks to. */
  apiOrigin: string;
  /** Ends the session (tokens removed by the host); resolves when done, never rejects. */
  signOut(): Promise<void>;
}

export const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const value = useContext(SessionContext);
  if (!value) throw new Error("useSession outside a session provider");
  return value;
}
