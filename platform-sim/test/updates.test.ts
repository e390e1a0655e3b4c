import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startSim } from "./support.ts";

type Server = Awaited<ReturnType<typeof startSim>>;
let s: Server;
before(async () => {
  s = await startSim();
});
after(() => s.close());

const endpoint = (current: string, app = "korvanex") => `${s.origin}/api/app/desktop-update/linux/x86_64/${current}?app=${app}`;

describe("update endpoint", () => {
  it("offers a signed package built from a file, only to older clients, and serves its bytes", async () => {
    const dir = mkdtempSync(join(tmpdir(), "sim-release-"));
    const bytes = Buffer.from([0x21, 0x3c, 0x61, 0x72, 0x63, 0x68, 0x3e, 0x0a, 0x00, 0xff]);
    writeFileSync(join(dir, "p.deb"), bytes);
    const minisig = "untrusted comment: signature from minisign secret key\nRWQ...\ntrusted comment: t\nAAA...\n";
    const set = await s.post("/__sim/update-policy", {
      release: { version: "1.2.0", packagePath: join(dir, "p.deb"), signature: minisig, notes: "Hızlı", pubDate: "2025-01-02T03:04:05Z" },
    });
    assert.equal(set.status, 200);

    for (const [current, status] of [["1.1.0", 200], ["1.2.0", 204], ["1.3", 204]] as const) {
      assert.equal((await fetch(endpoint(current))).status, status, current);
    }
    assert.equal((await fetch(endpoint("1.1.0", "other"))).status, 400);

    const manifest = (await (await fetch(endpoint("1.1.0"))).json()) as { version: string; notes: string; pub_date: string; signature: string; url: string };
    assert.equal(manifest.version, "1.2.0");
    assert.equal(manifest.notes, "Hızlı");
    assert.equal(manifest.pub_date, "2025-01-02T03:04:05Z");
    assert.equal(Buffer.from(manifest.signature, "base64").toString("utf8"), minisig);
    assert.equal(manifest.url, `${s.origin}/api/app/packages/melvora_1.2.0_amd64.deb`);
    const pkg = await fetch(manifest.url);
    assert.equal(pkg.headers.get("content-length"), String(bytes.length));
    assert.deepEqual(Buffer.from(await pkg.arrayBuffer()), bytes);

    // Without a signature the manifest carries none; a missing file is refused up front.
    await s.post("/__sim/update-policy", { release: { version: "1.2.0", package: bytes.toString("base64") } });
    assert.equal("signature" in ((await (await fetch(endpoint("1.1.0"))).json()) as object), false);
    const missing = await s.post("/__sim/update-policy", { release: { version: "1.2.0", packagePath: join(dir, "nope.deb") } });
    assert.equal(missing.status, 400);

    await s.post("/__sim/update-policy", { release: null });
    assert.equal((await fetch(endpoint("1.1.0"))).status, 204);
  });

  it("answers the policy check even below the minimum version, while other procedures say 426", async () => {
    const login = (await (await s.post("/__sim/login-as", { user: "usr_elif" })).json()) as { accessToken: string };
    await s.post("/__sim/update-policy", {
      minAppVersion: "1.3.0",
      policy: { version: "1.3.0", minVersion: "1.3.0", releaseNotes: "Zorunlu", forceUpdate: true },
    });
    try {
      const old = { "x-app-version": "1.1.0", authorization: `Bearer ${login.accessToken}` };
      assert.equal((await s.post("/api/rpc/profile/me", {}, old)).status, 426);
      const check = await s.post("/api/rpc/appUpdate/check", { json: { platform: "linux", target: "korvanex" } }, old);
      assert.equal(check.status, 200);
      const policy = ((await check.json()) as { json: Record<string, unknown> }).json;
      assert.deepEqual(policy, { version: "1.3.0", minVersion: "1.3.0", releaseNotes: "Zorunlu", forceUpdate: true });
    } finally {
      await s.post("/__sim/update-policy", { minAppVersion: "" });
    }
  });
});
