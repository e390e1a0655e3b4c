// The two sign-in requests that go straight to the platform (no procedure, no token).
import { hostFetch } from "@/lib/desktop/http";

function postJson(url: string, body: unknown): Promise<Response> {
  return hostFetch({
    method: "POST",
    url,
    headers: [["content-type", "application/json"]],
    body: new TextEncoder().encode(JSON.stringify(body)),
  });
}

export const postTokenExchange = (apiUrl: string, code: string, codeVerifier: string) =>
  postJson(`${apiUrl}/api/auth/token-exchange`, { code, code_verifier: codeVerifier });

export const postLogout = (apiUrl: string, refreshToken: string) =>
  postJson(`${apiUrl}/api/auth/logout`, { refreshToken });

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
  expiresIn: number;
}

/** The answer's shape, checked before anything of it is used. */
export function asTokenPair(value: unknown): TokenPair | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.accessToken !== "string" || v.accessToken === "") return null;
  if (typeof v.refreshToken !== "string" || v.refreshToken === "") return null;
  if (typeof v.expiresIn !== "number" || !Number.isFinite(v.expiresIn)) return null;
  return { accessToken: v.accessToken, refreshToken: v.refreshToken, expiresIn: v.expiresIn };
}
