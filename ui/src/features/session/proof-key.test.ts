import { describe, expect, it, vi } from "vitest";
import { base64url, callbackAddress, challengeFor, createProofKey, signInPageUrl } from "./proof-key";

const BASE64URL = /^[A-Za-z0-9_-]+$/;

describe("proof key", () => {
  it("the challenge is the S256 of the verifier's characters (published example)", async () => {
    expect(await challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe(
      "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    );
  });

  it.each([
    [[0xfb, 0xff], "-_8"],
    [[0xff], "_w"],
    [[1, 2, 3], "AQID"],
  ])("base64url of %j is %s, without padding", (bytes, text) => {
    expect(base64url(Uint8Array.from(bytes))).toBe(text);
  });

  it("verifier and state come from the cryptographic source with the fixed lengths and alphabet", async () => {
    const spy = vi.spyOn(crypto, "getRandomValues");
    const keys = await Promise.all([createProofKey(), createProofKey()]);
    expect(spy.mock.calls.map(([a]) => (a as Uint8Array).length).sort()).toStrictEqual([16, 16, 32, 32]);
    spy.mockRestore();
    for (const key of keys) {
      expect(key.codeVerifier).toHaveLength(43);
      expect(key.state).toHaveLength(22);
      expect(key.codeChallenge).toHaveLength(43);
      for (const v of [key.codeVerifier, key.state, key.codeChallenge]) expect(v).toMatch(BASE64URL);
      expect(key.codeChallenge).toBe(await challengeFor(key.codeVerifier));
    }
    expect(keys[0]!.codeVerifier).not.toBe(keys[1]!.codeVerifier);
    expect(keys[0]!.state).not.toBe(keys[1]!.state);
  });

  it("the sign-in page carries the four parameters in order, URL-encoded", () => {
    const url = signInPageUrl("http://127.0.0.1:47831", callbackAddress(40123), {
      codeVerifier: "v",
      codeChallenge: "c-_1",
      state: "s_2",
    });
    expect(url).toBe(
      "http://127.0.0.1:47831/login?callback=http%3A%2F%2F127.0.0.1%3A40123%2Fauth%2Fcallback&code_challenge=c-_1&code_challenge_method=S256&state=s_2",
    );
  });
});
