// The control surface for tests and demos, apart from the platform's own routes.
import { readFileSync } from "node:fs";
import type { Context, Hono } from "hono";
import { ERROR_CODES, ProcedureError } from "./codec.ts";
import type { Registry } from "./rpc.ts";
import type { Sim, SimConfig } from "./sim.ts";
import { newId } from "./state.ts";
import type { Notification, UpdateRelease } from "./types.ts";

type Body = Record<string, unknown>;

async function body(c: Context): Promise<Body | null> {
  const text = await c.req.text();
  if (text.trim() === "") return {};
  try {
    const v: unknown = JSON.parse(text);
    return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Body) : null;
  } catch {
    return null;
  }
}

const bad = (c: Context, message: string) => c.json({ error: "bad_request", message }, 400);

/**
 * A release in the updater's manifest format from its parts: `version`, the package as `package`
 * (Base64) or `packagePath` (a file read now), its minisign signature as `signature` (the
 * `.minisig` text) or `signaturePath`, optional `notes`, `pubDate` and `packageName`.
 */
function signedRelease(r: Body): UpdateRelease | string {
  const name = r.packageName === undefined ? `melvora_${r.version}_amd64.deb` : r.packageName;
  if (typeof name !== "string" || !/^[A-Za-z0-9._-]+$/.test(name)) return "`release.packageName` must be a plain file name";
  let content: Buffer;
  let signature: string | undefined;
  try {
    if (typeof r.packagePath === "string") content = readFileSync(r.packagePath);
    else if (typeof r.package === "string") content = Buffer.from(r.package, "base64");
    else return "`release` needs `package` (Base64) or `packagePath`";
    if (typeof r.signaturePath === "string") signature = readFileSync(r.signaturePath, "utf8");
    else if (typeof r.signature === "string") signature = r.signature;
    else if (r.signature !== undefined) return "`release.signature` must be the .minisig text";
  } catch (e) {
    return `cannot read the release files: ${(e as Error).message}`;
  }
  const manifest: Record<string, unknown> = { version: r.version, url: `{origin}/api/app/packages/${name}` };
  // Left out on purpose when absent, so a test can offer an unsigned package.
  if (signature !== undefined) manifest.signature = Buffer.from(signature, "utf8").toString("base64");
  if (typeof r.notes === "string") manifest.notes = r.notes;
  if (typeof r.pubDate === "string") manifest.pub_date = r.pubDate;
  return { manifest, packages: { [name]: content.toString("base64") } };
}

export function registerControlRoutes(app: Hono<any>, sim: Sim, registry: Registry): void {
  // The pid tells a test's client that it reached the stand-in it started, not another on the port.
  app.get("/__sim/health", (c) => c.json({ ok: true, pid: process.pid }));

  app.post("/__sim/reset", (c) => {
    sim.reset();
    return c.json({ ok: true });
  });

  app.get("/__sim/users", (c) =>
    c.json(sim.state.users.map((u) => ({ id: u.id, name: u.name, email: u.email, roles: u.roles.map((r) => r.roleName), canApprove: u.canApprove }))),
  );

  // A token pair without the browser, for tests that only need to be signed in.
  app.post("/__sim/login-as", async (c) => {
    const b = await body(c);
    const key = b && typeof b.user === "string" ? b.user : "";
    const user = sim.state.users.find((u) => u.id === key || u.email === key || u.name === key);
    if (!user) return bad(c, `unknown user: ${key}`);
    const pair = sim.auth.loginAs(user.id);
    sim.changed();
    return c.json({ ...pair, userId: user.id });
  });

  // The next `times` calls of a procedure (or of a route such as /api/auth/refresh-token) fail with
  // a status (raw body) or a ProcedureError.
  app.post("/__sim/fail", async (c) => {
    const b = await body(c);
    if (!b || typeof b.path !== "string" || b.path === "") {
      return bad(c, "`path` (a procedure such as tasks.list, * for any, or a route such as /api/auth/token-exchange) is required");
    }
    if (b.path !== "*" && !b.path.startsWith("/api/") && !Object.hasOwn(registry, b.path)) return bad(c, `unknown procedure: ${b.path}`);
    const times = typeof b.times === "number" && b.times >= 1 ? Math.floor(b.times) : 1;
    if (b.error !== undefined) {
      const e = b.error as Body;
      if (typeof e !== "object" || e === null || typeof e.code !== "string") return bad(c, "`error` needs at least `code`");
      let error: ProcedureError;
      try {
        error = new ProcedureError(e.code, {
          defined: typeof e.defined === "boolean" ? e.defined : true,
          status: typeof e.status === "number" ? e.status : undefined,
          message: typeof e.message === "string" ? e.message : undefined,
          data: e.data,
        });
      } catch (err) {
        return bad(c, (err as Error).message);
      }
      sim.faults.push({ path: b.path, remaining: times, error: error.toJSON() });
    } else {
      const status = typeof b.status === "number" ? b.status : 500;
      // A route may also answer 2xx with a body of the wrong shape (what an old or broken server sends).
      const lowest = b.path.startsWith("/api/") && !b.path.startsWith("/api/rpc/") ? 200 : 400;
      if (status < lowest || status > 599) return bad(c, `\`status\` must be ${lowest}-599`);
      sim.faults.push({ path: b.path, remaining: times, status, body: typeof b.body === "string" ? b.body : "" });
    }
    return c.json({ ok: true, armed: sim.faults.length });
  });

  app.post("/__sim/delay", async (c) => {
    const b = await body(c);
    if (!b || typeof b.ms !== "number" || b.ms < 0 || b.ms > 120_000) return bad(c, "`ms` (0-120000) is required");
    const path = typeof b.path === "string" && b.path !== "" ? b.path : null;
    sim.delays = sim.delays.filter((d) => d.path !== path);
    if (b.ms > 0) sim.delays.push({ path, ms: b.ms });
    return c.json({ ok: true, delays: sim.delays });
  });

  app.post("/__sim/offline", async (c) => {
    const b = await body(c);
    if (!b || typeof b.offline !== "boolean") return bad(c, "`offline` (boolean) is required");
    sim.offline = b.offline;
    return c.json({ ok: true, offline: sim.offline });
  });

  app.post("/__sim/expire-tokens", async (c) => {
    const b = await body(c);
    if (!b) return bad(c, "body must be a JSON object");
    const user = typeof b.user === "string" ? b.user : undefined;
    const expired = sim.auth.expireAccessTokens(user);
    const ended = b.endSessions === true ? sim.auth.endSessions(user) : 0;
    sim.changed();
    return c.json({ ok: true, expired, endedSessions: ended });
  });

  app.post("/__sim/config", async (c) => {
    const b = await body(c);
    if (!b) return bad(c, "body must be a JSON object");
    const patch: Partial<SimConfig> = {};
    for (const key of ["accessTtlSeconds", "refreshTtlSeconds", "chatPieceDelayMs"] as const) {
      if (b[key] === undefined) continue;
      if (typeof b[key] !== "number" || (b[key] as number) < 0) return bad(c, `\`${key}\` must be a non-negative number`);
      patch[key] = b[key] as number;
    }
    if (b.minAppVersion !== undefined) {
      if (typeof b.minAppVersion !== "string") return bad(c, "`minAppVersion` must be a string");
      patch.minAppVersion = b.minAppVersion;
    }
    if (b.railClosed !== undefined) {
      if (typeof b.railClosed !== "boolean") return bad(c, "`railClosed` must be a boolean");
      sim.state.flowRules.railClosed = b.railClosed;
    }
    sim.setConfig(patch);
    sim.changed();
    return c.json({ ok: true, config: sim.config, flowRules: sim.state.flowRules });
  });

  // What appUpdate.check answers, the minimum accepted client (426 below it) and the release the
  // update endpoint offers.
  app.post("/__sim/update-policy", async (c) => {
    const b = await body(c);
    if (!b) return bad(c, "body must be a JSON object");
    if (b.policy !== undefined) {
      const p = b.policy as Body;
      if (typeof p !== "object" || p === null || typeof p.version !== "string" || typeof p.minVersion !== "string") {
        return bad(c, "`policy` needs `version` and `minVersion`");
      }
      sim.state.updatePolicy = {
        version: p.version,
        minVersion: p.minVersion,
        releaseNotes: typeof p.releaseNotes === "string" ? p.releaseNotes : "",
        forceUpdate: p.forceUpdate === true,
      };
    }
    if (b.minAppVersion !== undefined) {
      if (typeof b.minAppVersion !== "string") return bad(c, "`minAppVersion` must be a string");
      sim.setConfig({ minAppVersion: b.minAppVersion });
    }
    if (b.release !== undefined) {
      const r = b.release as Body | null;
      if (r === null) {
        sim.state.updateRelease = { manifest: null, packages: {} };
      } else if (typeof r === "object" && !Array.isArray(r) && typeof r.version === "string") {
        const built = signedRelease(r);
        if (typeof built === "string") return bad(c, built);
        sim.state.updateRelease = built;
      } else {
        if (typeof r !== "object" || (r.manifest !== null && (typeof r.manifest !== "object" || Array.isArray(r.manifest)))) {
          return bad(c, "`release.manifest` must be an object or null");
        }
        const packages: Record<string, string> = {};
        for (const [name, content] of Object.entries((r.packages as Body | undefined) ?? {})) {
          if (!/^[A-Za-z0-9._-]+$/.test(name) || typeof content !== "string") return bad(c, `bad package entry: ${name}`);
          packages[name] = content;
        }
        sim.state.updateRelease = { manifest: (r.manifest as Record<string, unknown> | null) ?? null, packages };
      }
    }
    sim.changed();
    return c.json({ ok: true, policy: sim.state.updatePolicy, minAppVersion: sim.config.minAppVersion });
  });

  app.post("/__sim/notify", async (c) => {
    const b = await body(c);
    if (!b || typeof b.user !== "string" || typeof b.title !== "string") return bad(c, "`user` and `title` are required");
    if (!sim.user(b.user)) return bad(c, `unknown user: ${b.user}`);
    const n: Notification = {
      id: newId(sim.state, "ntf"),
      userId: b.user,
      type: typeof b.type === "string" ? b.type : "system",
      title: b.title,
      isRead: false,
      readAt: null,
      createdAt: new Date(),
    };
    if (typeof b.message === "string") n.message = b.message;
    if (typeof b.link === "string") n.link = b.link;
    sim.state.notifications.unshift(n);
    sim.changed();
    return c.json(n);
  });

  // A look inside for assertions: the whole state, or one family (e.g. ?family=comments&taskId=1101).
  app.get("/__sim/state", (c) => {
    const family = c.req.query("family");
    const s = sim.state as unknown as Record<string, unknown>;
    if (family === "sessions") return c.json(sim.auth.summary());
    if (!family) return c.json({ ...sim.state, sessions: sim.auth.summary() });
    if (!(family in s)) return bad(c, `unknown family: ${family}`);
    let value = s[family];
    if (Array.isArray(value)) {
      for (const [k, v] of Object.entries(c.req.queries())) {
        if (k === "family") continue;
        value = (value as Body[]).filter((item) => String(item[k]) === v[0]);
      }
    }
    return c.json(value as object);
  });

  app.post("/__sim/save", (c) => {
    sim.save();
    return c.json({ ok: true });
  });

  app.get("/__sim/errors", (c) => c.json(Object.keys(ERROR_CODES)));
}
