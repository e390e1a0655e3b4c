import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { deserialize, serialize } from "../../contract/wire.ts";
import { isProcedureErrorJson } from "../../contract/procedure-error.ts";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSim } from "./support.ts";

type Server = Awaited<ReturnType<typeof startSim>>;
let s: Server;
let token: string;
before(async () => {
  s = await startSim();
  token = ((await (await s.post("/__sim/login-as", { user: "usr_elif" })).json()) as { accessToken: string }).accessToken;
});
after(() => s.close());

/** Calls a procedure the way the client does and decodes the answer with the client's codec. */
async function call(path: string, input?: unknown, raw?: string) {
  const { json, meta } = serialize(input);
  const body = raw ?? JSON.stringify(meta.length ? { json, meta } : { json });
  const res = await s.post(`/api/rpc/${path.split(".").join("/")}`, body, { authorization: `Bearer ${token}` });
  const parsed = (await res.json()) as { json?: unknown; meta?: unknown };
  return { status: res.status, value: deserialize(parsed.json, parsed.meta) };
}

describe("wire codec", () => {
  it("dates arrive as dates, and date inputs are read as dates", async () => {
    const timer = await call("tasks.activeTimer");
    assert.equal(timer.status, 200);
    assert.ok((timer.value as { startedAt: unknown }).startedAt instanceof Date);

    const list = await call("notifications.listWithUnread", { limit: 3 });
    const items = (list.value as { items: { createdAt: unknown }[] }).items;
    assert.equal(items.length, 3);
    assert.ok(items.every((n) => n.createdAt instanceof Date));
  });

  it("takes no input in each of the forms a client sends it", async () => {
    for (const raw of ["", "{}", '{"meta":[[3]]}', '{"json":null}']) {
      assert.equal((await call("notifications.unreadCount", undefined, raw)).status, 200, raw);
    }
  });

  it("bad bodies and inputs are 4xx error objects, never a crash", async () => {
    const cases: [string, string | undefined, unknown, number, string][] = [
      ["tasks.list", "{not json", undefined, 400, "BAD_REQUEST"],
      ["tasks.list", '{"json":{},"meta":[[1,"missing"]]}', undefined, 400, "BAD_REQUEST"],
      ["tasks.getWithRelations", undefined, { id: { nested: true } }, 400, "BAD_REQUEST"],
      ["tasks.getWithRelations", undefined, { id: "99999" }, 404, "NOT_FOUND"],
      ["tasks.getWithRelations", undefined, { id: "1104" }, 403, "FORBIDDEN"],
      ["no.such.procedure", undefined, {}, 404, "NOT_FOUND"],
      ["tasks.complete", undefined, { id: "1103" }, 403, "FORBIDDEN"],
    ];
    for (const [path, raw, input, status, code] of cases) {
      const res = await call(path, input, raw);
      assert.equal(res.status, status, `${path} ${raw ?? JSON.stringify(input)}`);
      assert.ok(isProcedureErrorJson(res.value), JSON.stringify(res.value));
      assert.equal((res.value as { code: string }).code, code);
    }
    assert.equal((await call("profile.me")).status, 200);
  });
});

describe("state and control", () => {
  it("a comment is stored and shows in the task", async () => {
    const added = await call("tasks.addComment", { taskId: "1101", comment: "  Taslak hazır  " });
    assert.equal(added.status, 200);
    assert.equal((added.value as { comment: string }).comment, "Taslak hazır");
    const detail = (await call("tasks.getWithRelations", { id: "1101" })).value as { comments: { comment: string }[] };
    assert.deepEqual(detail.comments.map((c) => c.comment), ["Taslak hazır"]);
  });

  it("an armed failure answers once, then the procedure works again", async () => {
    await s.post("/__sim/fail", { path: "tasks.stats", error: { code: "CONFLICT", message: "Çakışma" } });
    await s.post("/__sim/fail", { path: "tasks.stats", status: 503 });
    const first = await call("tasks.stats");
    assert.equal(first.status, 409);
    assert.equal((first.value as { message: string }).message, "Çakışma");
    const second = await s.post("/api/rpc/tasks/stats", "{}", { authorization: `Bearer ${token}` });
    assert.equal(second.status, 503);
    assert.equal((await call("tasks.stats")).status, 200);

    await s.post("/__sim/fail", { path: "/api/auth/token-exchange", status: 502 });
    assert.equal((await s.post("/api/auth/token-exchange", { code: "c", code_verifier: "v" })).status, 502);
    assert.equal((await s.post("/api/auth/token-exchange", { code: "c", code_verifier: "v" })).status, 400);
  });

  it("offline drops connections until it is turned back on", async () => {
    await s.post("/__sim/offline", { offline: true });
    await assert.rejects(call("tasks.stats"));
    await s.post("/__sim/offline", { offline: false });
    assert.equal((await call("tasks.stats")).status, 200);
  });

  it("a data file keeps the agency and its sessions across restarts", async () => {
    const path = join(mkdtempSync(join(tmpdir(), "sim-data-")), "demo.json");
    const first = await startSim({}, path);
    const pair = (await (await first.post("/__sim/login-as", { user: "usr_burak" })).json()) as { accessToken: string };
    const auth = { authorization: `Bearer ${pair.accessToken}` };
    await first.post("/api/rpc/tasks/addComment", { json: { taskId: "1001", comment: "Kartlar teslim edildi" } }, auth);
    await first.post("/__sim/save", {});
    await first.close();

    const second = await startSim({}, path);
    try {
      const res = await second.post("/api/rpc/tasks/getWithRelations", { json: { id: "1001" } }, auth);
      assert.equal(res.status, 200);
      const body = (await res.json()) as { json: unknown; meta: unknown };
      const detail = deserialize(body.json, body.meta) as { task: { dueDate: unknown }; comments: { comment: string; createdAt: unknown }[] };
      assert.deepEqual(detail.comments.map((c) => c.comment), ["Kartlar teslim edildi"]);
      assert.ok(detail.comments[0]!.createdAt instanceof Date && detail.task.dueDate instanceof Date);
      assert.equal(second.sim.state.tasks.length, first.sim.state.tasks.length);
    } finally {
      await second.close();
    }
  });
});

describe("reset", () => {
  it("returns one stand-in to how it started: sessions, state, faults, settings and the update policy", async () => {
    const own = await startSim({ accessTtlSeconds: 120 });
    try {
      const pair = (await (await own.post("/__sim/login-as", { user: "usr_burak" })).json()) as { accessToken: string; refreshToken: string };
      const auth = { authorization: `Bearer ${pair.accessToken}` };
      await own.post("/api/rpc/tasks/addComment", { json: { taskId: "1001", comment: "Önceki testten" } }, auth);
      await own.post("/__sim/config", { accessTtlSeconds: 5, minAppVersion: "9.0.0", chatPieceDelayMs: 900, railClosed: true });
      await own.post("/__sim/update-policy", { policy: { version: "9.9.9", minVersion: "9.0.0", forceUpdate: true } });
      await own.post("/__sim/fail", { path: "*", status: 500, times: 5 });
      await own.post("/__sim/delay", { ms: 500 });
      await own.post("/__sim/offline", { offline: true });

      assert.equal((await own.post("/__sim/reset", {})).status, 200);

      // The earlier session is gone: neither of its tokens works any more.
      assert.equal((await own.post("/api/rpc/profile/me", {}, auth)).status, 401);
      assert.equal((await own.post("/api/auth/refresh-token", { refreshToken: pair.refreshToken })).status, 401);
      assert.deepEqual(own.sim.config, { accessTtlSeconds: 120, refreshTtlSeconds: 30 * 24 * 3600, minAppVersion: "", chatPieceDelayMs: 110 });
      assert.equal(own.sim.state.flowRules.railClosed, false);
      assert.equal(own.sim.state.updatePolicy.version, "1.1.0");
      assert.deepEqual([own.sim.faults, own.sim.delays, own.sim.offline], [[], [], false]);

      // A new sign-in gets the started lifetime, and sees none of the earlier comments.
      const fresh = (await (await own.post("/__sim/login-as", { user: "usr_burak" })).json()) as { accessToken: string; expiresIn: number };
      assert.equal(fresh.expiresIn, 120);
      const res = await own.post("/api/rpc/tasks/getWithRelations", { json: { id: "1001" } }, { authorization: `Bearer ${fresh.accessToken}` });
      assert.equal(res.status, 200);
      const body = (await res.json()) as { json: unknown; meta: unknown };
      assert.deepEqual((deserialize(body.json, body.meta) as { comments: unknown[] }).comments, []);
    } finally {
      await own.close();
    }
  });
});
