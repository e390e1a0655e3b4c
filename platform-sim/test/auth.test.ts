import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { pkce, startSim } from "./support.ts";

type Server = Awaited<ReturnType<typeof startSim>>;
type Pair = { accessToken: string; refreshToken: string; expiresIn: number };
let s: Server;
before(async () => {
  s = await startSim();
});
after(() => s.close());

const callback = "http://127.0.0.1:51234/auth/callback";

/** Walks the sign-in page as a browser would and returns the code from the redirect. */
async function signIn(challenge: string, user = "usr_elif", state = "st-123"): Promise<string> {
  const q = new URLSearchParams({ callback, code_challenge: challenge, code_challenge_method: "S256", state });
  const page = await fetch(`${s.origin}/login?${q}`);
  assert.equal(page.status, 200);
  const html = await page.text();
  assert.match(html, /Demo girişi/);
  assert.match(html, /Elif Demir/);
  const form = new URLSearchParams({ ...Object.fromEntries(q), user });
  const res = await fetch(`${s.origin}/login`, { method: "POST", body: form, redirect: "manual" });
  assert.equal(res.status, 302);
  const target = new URL(res.headers.get("location")!);
  assert.equal(target.origin + target.pathname, callback);
  assert.equal(target.searchParams.get("state"), state);
  return target.searchParams.get("code")!;
}

const rpc = (token: string, path = "profile/me", headers: Record<string, string> = {}) =>
  s.post(`/api/rpc/${path}`, {}, { authorization: `Bearer ${token}`, ...headers });

describe("sign-in page", () => {
  it("refuses what it must not redirect", async () => {
    const { challenge } = pkce();
    const cases: Record<string, string>[] = [
      { callback: "https://evil.example/cb", code_challenge: challenge, code_challenge_method: "S256", state: "s" },
      { callback, code_challenge: challenge, code_challenge_method: "plain", state: "s" },
      { callback, code_challenge: "short", code_challenge_method: "S256", state: "s" },
      { callback, code_challenge: challenge, code_challenge_method: "S256" },
    ];
    for (const q of cases) {
      const res = await fetch(`${s.origin}/login?${new URLSearchParams(q)}`);
      assert.equal(res.status, 400, JSON.stringify(q));
      assert.match(await res.text(), /role="alert"/);
    }
  });
});

describe("token exchange", () => {
  it("checks the verifier and answers a usable pair once", async () => {
    const { verifier, challenge } = pkce();
    const code = await signIn(challenge);
    const good = await s.post("/api/auth/token-exchange", { code, code_verifier: verifier });
    assert.equal(good.status, 200);
    const pair = (await good.json()) as { accessToken: string; refreshToken: string; expiresIn: number };
    assert.ok(pair.accessToken.length >= 21 && pair.refreshToken.length > 0);
    assert.equal(pair.expiresIn, 900);
    assert.equal((await rpc(pair.accessToken)).status, 200);

    // The same code again: refused, and the session it made is ended.
    const again = await s.post("/api/auth/token-exchange", { code, code_verifier: verifier });
    assert.equal(again.status, 400);
    assert.equal((await rpc(pair.accessToken)).status, 401);
  });

  it("refuses a wrong verifier, and the code is spent", async () => {
    const { verifier, challenge } = pkce();
    const code = await signIn(challenge);
    const bad = await s.post("/api/auth/token-exchange", { code, code_verifier: pkce().verifier });
    assert.equal(bad.status, 400);
    assert.equal(((await bad.json()) as { error: string }).error, "invalid_grant");
    assert.equal((await s.post("/api/auth/token-exchange", { code, code_verifier: verifier })).status, 400);
  });

  it("answers malformed bodies with 400", async () => {
    for (const body of ["", "not json", "[]", JSON.stringify({ code: "x" }), JSON.stringify({ code: 1, code_verifier: 2 })]) {
      assert.equal((await s.post("/api/auth/token-exchange", body)).status, 400, body);
    }
  });
});

describe("refresh", () => {
  it("rotates, and a reused refresh token ends the session", async () => {
    const first = (await (await s.post("/__sim/login-as", { user: "usr_burak" })).json()) as Pair;
    const r1 = await s.post("/api/auth/refresh-token", { refreshToken: first.refreshToken }, { "cache-control": "no-cache, no-store" });
    assert.equal(r1.status, 200);
    const second = (await r1.json()) as Pair;
    assert.notEqual(second.refreshToken, first.refreshToken);
    assert.equal((await rpc(second.accessToken)).status, 200);

    const replay = await s.post("/api/auth/refresh-token", { refreshToken: first.refreshToken });
    assert.equal(replay.status, 401);
    // Everything of that session is dead now, including the pair that rotation handed out.
    assert.equal((await rpc(second.accessToken)).status, 401);
    assert.equal((await s.post("/api/auth/refresh-token", { refreshToken: second.refreshToken })).status, 401);
  });

  it("answers 401 to an unknown token and after logout", async () => {
    assert.equal((await s.post("/api/auth/refresh-token", { refreshToken: "nope" })).status, 401);
    const pair = (await (await s.post("/__sim/login-as", { user: "usr_murat" })).json()) as Pair;
    assert.equal((await s.post("/api/auth/logout", { refreshToken: pair.refreshToken })).status, 200);
    assert.equal((await s.post("/api/auth/refresh-token", { refreshToken: pair.refreshToken })).status, 401);
    assert.equal((await rpc(pair.accessToken)).status, 401);
  });
});

describe("procedure gate", () => {
  it("401 for missing, unknown and expired tokens; refresh still works after expiry", async () => {
    const pair = (await (await s.post("/__sim/login-as", { user: "usr_selin" })).json()) as Pair;
    assert.equal((await s.post("/api/rpc/profile/me", {})).status, 401);
    assert.equal((await rpc("sim_at_unknown_token_value")).status, 401);
    assert.equal((await rpc(pair.accessToken)).status, 200);
    await s.post("/__sim/expire-tokens", {});
    const expired = await rpc(pair.accessToken);
    assert.equal(expired.status, 401);
    assert.deepEqual(((await expired.json()) as { json: { code: string } }).json.code, "UNAUTHORIZED");
    const renewed = await s.post("/api/auth/refresh-token", { refreshToken: pair.refreshToken });
    assert.equal(renewed.status, 200);
    assert.equal((await rpc(((await renewed.json()) as Pair).accessToken)).status, 200);
  });

  it("426 below the minimum version, not at or above it, nor without a version", async () => {
    const pair = (await (await s.post("/__sim/login-as", { user: "usr_selin" })).json()) as Pair;
    await s.post("/__sim/update-policy", { minAppVersion: "1.2.0" });
    try {
      const cases: [string | undefined, number][] = [["1.1.0", 426], ["1.1.9", 426], ["1.2", 200], ["1.2.0", 200], ["2.0.0", 200], [undefined, 200]];
      for (const [version, status] of cases) {
        const res = await rpc(pair.accessToken, "profile/me", version ? { "x-app-version": version } : {});
        assert.equal(res.status, status, String(version));
      }
    } finally {
      await s.post("/__sim/update-policy", { minAppVersion: "" });
    }
  });
});
