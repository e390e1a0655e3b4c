// Sign-in codes, sessions and tokens. Tokens are kept only as SHA-256 digests, so a data file
// never holds a usable token.
import { createHash, timingSafeEqual } from "node:crypto";
import { randomToken } from "./util.ts";

const digest = (token: string) => createHash("sha256").update(token).digest("base64url");

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
  expiresIn: number;
}

interface PendingCode {
  userId: string;
  challenge: string;
  callback: string;
  expiresAt: number;
  /** Set once exchanged: a second use of the code ends the session it produced. */
  sessionId: string | null;
  used: boolean;
}

interface Session {
  id: string;
  userId: string;
  alive: boolean;
  refreshDigest: string;
  refreshExpiresAt: number;
  createdAt: number;
}

interface AccessEntry {
  sessionId: string;
  expiresAt: number;
}

export type Authenticated = { ok: true; userId: string; sessionId: string } | { ok: false; reason: "missing" | "unknown" | "expired" };

export type ExchangeResult = { ok: true; pair: TokenPair; userId: string } | { ok: false; error: string; description: string };
export type RefreshResult = { ok: true; pair: TokenPair } | { ok: false; reason: "unknown" | "reused" | "expired" };

export interface AuthOptions {
  accessTtlSeconds: number;
  refreshTtlSeconds: number;
  codeTtlSeconds: number;
  now: () => number;
}

export class AuthStore {
  private codes = new Map<string, PendingCode>(); // by code digest
  private sessions = new Map<string, Session>();
  private access = new Map<string, AccessEntry>(); // by token digest
  // Every refresh token a session ever had, current or rotated away, so reuse can be detected.
  private refreshTokens = new Map<string, string>(); // digest -> session id

  constructor(public options: AuthOptions) {}

  issueCode(userId: string, challenge: string, callback: string): string {
    const code = randomToken(32);
    this.codes.set(digest(code), {
      userId, challenge, callback, sessionId: null, used: false,
      expiresAt: this.options.now() + this.options.codeTtlSeconds * 1000,
    });
    return code;
  }

  /** PKCE (S256): the code's challenge must be the SHA-256 of the verifier. One use per code. */
  exchange(code: string, verifier: string): ExchangeResult {
    const key = digest(code);
    const pending = this.codes.get(key);
    if (!pending) return { ok: false, error: "invalid_grant", description: "Kod bilinmiyor." };
    if (pending.used) {
      // A replayed code: whatever it produced is no longer trustworthy.
      if (pending.sessionId) this.endSession(pending.sessionId);
      return { ok: false, error: "invalid_grant", description: "Kod daha önce kullanıldı." };
    }
    pending.used = true;
    if (pending.expiresAt < this.options.now()) return { ok: false, error: "invalid_grant", description: "Kodun süresi doldu." };
    const expected = Buffer.from(pending.challenge);
    const actual = Buffer.from(createHash("sha256").update(verifier).digest("base64url"));
    if (expected.length !== actual.length || !timingSafeEqual(expected, actual)) {
      return { ok: false, error: "invalid_grant", description: "Doğrulayıcı kod eşleşmiyor." };
    }
    const { pair, sessionId } = this.startSession(pending.userId);
    pending.sessionId = sessionId;
    return { ok: true, pair, userId: pending.userId };
  }

  /** A session without the browser, for tests and the demo's control surface. */
  loginAs(userId: string): TokenPair {
    return this.startSession(userId).pair;
  }

  refresh(refreshToken: string): RefreshResult {
    const key = digest(refreshToken);
    const sessionId = this.refreshTokens.get(key);
    const session = sessionId ? this.sessions.get(sessionId) : undefined;
    if (!session || !session.alive) return { ok: false, reason: "unknown" };
    if (session.refreshDigest !== key) {
      // A rotated-away token came back: someone holds a copy. End the whole session.
      this.endSession(session.id);
      return { ok: false, reason: "reused" };
    }
    if (session.refreshExpiresAt < this.options.now()) {
      this.endSession(session.id);
      return { ok: false, reason: "expired" };
    }
    return { ok: true, pair: this.rotate(session) };
  }

  logout(refreshToken: string): boolean {
    const sessionId = this.refreshTokens.get(digest(refreshToken));
    if (!sessionId) return false;
    this.endSession(sessionId);
    return true;
  }

  authenticate(authorization: string | undefined): Authenticated {
    const m = authorization ? /^Bearer\s+(\S+)\s*$/i.exec(authorization) : null;
    if (!m) return { ok: false, reason: "missing" };
    const entry = this.access.get(digest(m[1]!));
    if (!entry) return { ok: false, reason: "unknown" };
    const session = this.sessions.get(entry.sessionId);
    if (!session || !session.alive) return { ok: false, reason: "unknown" };
    if (entry.expiresAt <= this.options.now()) return { ok: false, reason: "expired" };
    return { ok: true, userId: session.userId, sessionId: session.id };
  }

  /** Every access token (of one user, or all) expires now; refresh tokens stay usable. */
  expireAccessTokens(userId?: string): number {
    let n = 0;
    for (const entry of this.access.values()) {
      const session = this.sessions.get(entry.sessionId);
      if (userId && session?.userId !== userId) continue;
      if (entry.expiresAt > this.options.now()) n++;
      entry.expiresAt = 0;
    }
    return n;
  }

  /** Ends sessions outright (the next refresh answers 401). */
  endSessions(userId?: string): number {
    let n = 0;
    for (const s of this.sessions.values()) {
      if (s.alive && (!userId || s.userId === userId)) {
        this.endSession(s.id);
        n++;
      }
    }
    return n;
  }

  summary() {
    return [...this.sessions.values()].map((s) => ({
      id: s.id, userId: s.userId, alive: s.alive, createdAt: new Date(s.createdAt),
      accessTokens: [...this.access.values()].filter((a) => a.sessionId === s.id).length,
    }));
  }

  toJSON() {
    return {
      sessions: [...this.sessions.values()],
      access: [...this.access.entries()],
      refreshTokens: [...this.refreshTokens.entries()],
    };
  }

  restore(saved: unknown): void {
    const s = saved as ReturnType<AuthStore["toJSON"]> | undefined;
    if (!s || !Array.isArray(s.sessions)) return;
    this.sessions = new Map(s.sessions.map((x) => [x.id, x]));
    this.access = new Map(s.access);
    this.refreshTokens = new Map(s.refreshTokens);
  }

  reset(): void {
    this.codes.clear();
    this.sessions.clear();
    this.access.clear();
    this.refreshTokens.clear();
  }

  private startSession(userId: string): { pair: TokenPair; sessionId: string } {
    const session: Session = {
      id: randomToken(9), userId, alive: true, refreshDigest: "", refreshExpiresAt: 0, createdAt: this.options.now(),
    };
    this.sessions.set(session.id, session);
    return { pair: this.rotate(session), sessionId: session.id };
  }

  private rotate(session: Session): TokenPair {
    const accessToken = `sim_at_${randomToken(32)}`;
    const refreshToken = `sim_rt_${randomToken(32)}`;
    const now = this.options.now();
    this.access.set(digest(accessToken), { sessionId: session.id, expiresAt: now + this.options.accessTtlSeconds * 1000 });
    session.refreshDigest = digest(refreshToken);
    session.refreshExpiresAt = now + this.options.refreshTtlSeconds * 1000;
    this.refreshTokens.set(session.refreshDigest, session.id);
    // Drop long-dead access entries so a long demo does not grow without end.
    for (const [k, v] of this.access) if (v.expiresAt < now - 24 * 3600 * 1000) this.access.delete(k);
    return { accessToken, refreshToken, expiresIn: this.options.accessTtlSeconds };
  }

  private endSession(id: string): void {
    const session = this.sessions.get(id);
    if (session) session.alive = false;
    for (const [k, v] of this.access) if (v.sessionId === id) this.access.delete(k);
  }
}
