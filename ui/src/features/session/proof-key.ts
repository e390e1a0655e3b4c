// Proof key of a browser sign-in: the verifier stays in this window, only its digest (the
// challenge) and the state travel through the browser.

/** Base64url without the trailing "=" padding. */
export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(byteCount: number): string {
  const bytes = new Uint8Array(byteCount);
  crypto.getRandomValues(bytes);
  return base64url(bytes);
}

/** SHA-256 of the verifier's characters, written the same way as the verifier. */
export async function challengeFor(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export interface ProofKey {
  /** 32 random bytes: 43 characters. */
  codeVerifier: string;
  codeChallenge: string;
  /** 16 random bytes: 22 characters. */
  state: string;
}

export async function createProofKey(): Promise<ProofKey> {
  const codeVerifier = randomText(32);
  const state = randomText(16);
  return { codeVerifier, codeChallenge: await challengeFor(codeVerifier), state };
}

/** The platform's sign-in page with the four parameters in their fixed order. */
export function signInPageUrl(apiUrl: string, callback: string, key: ProofKey): string {
  const query = new URLSearchParams();
  query.append("callback", callback);
  query.append("code_challenge", key.codeChallenge);
  query.append("code_challenge_method", "S256");
  query.append("state", key.state);
  return `${apiUrl}/login?${query.toString()}`;
}

export const callbackAddress = (port: number) => `http://127.0.0.1:${port}/auth/callback`;
