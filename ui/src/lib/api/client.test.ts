import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeIpc, type FakeIpc } from "@/test/fake-ipc";
import type { ProcedureDef } from "./client";

type Sent = { method: string; url: string; headers: [string, string][]; body: string | null };
type Reply = { status: number; body?: unknown; headers?: [string, string][] };

const ORIGIN = "https://platform.example";
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const unb64 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

/** A fake host whose HTTP capability answers from a queue of replies. */
function host(replies: Reply[], extra: Record<string, (args: Record<string, unknown> | undefined) => unknown> = {}) {
  const sent: Sent[] = [];
  const ipc = installFakeIpc({
    handlers: {
      "host:app.version": () => "1.1.0",
      "host:http.fetch": (args) => {
        const a = args as { method: string; url: string; headers: [string, string][]; body: string | null };
        sent.push({ ...a, body: a.body === null ? null : unb64(a.body) });
        const reply = replies.shift();
        if (!reply) throw "no reply queued";
        const text = reply.body === undefined ? "" : typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body);
        return {
          status: reply.status,
          statusText: "",
          url: a.url,
          headers: reply.headers ?? [["content-type", "application/json"]],
          body: b64(text),
        };
      },
      end_session: () => null,
      ...extra,
    },
  });
  return { ipc, sent };
}

type P = ProcedureDef<unknown, unknown>;
type TestRouter = {
  profile: { me: P };
  notifications: { "unread count": P };
  tasks: { list: P; activeTimer: P; update: P };
  a: { b: P };
  ai: { stream: P };
};

async function loadClient() {
  vi.resetModules();
  const mod = await import("./client");
  await mod.clientInfoLoaded;
  return { ...mod, apiClient: mod.createRouterClient<TestRouter>() };
}

const header = (s: Sent, name: string) => s.headers.find(([n]) => n === name)?.[1];
const cmds = (ipc: FakeIpc) => ipc.calls.map((c) => c.cmd).filter((c) => c !== "host:http.fetch" && c !== "host:app.version");

beforeEach(() => {
  Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit", configurable: true });
});

describe("procedure calls", () => {
  it("sends client headers only once the version read has completed", async () => {
    const { sent, ipc } = host([
      { status: 200, body: { json: 1 } },
      { status: 200, body: { json: 2 } },
    ]);
    let finishVersion: (v: string) => void = () => {};
    ipc.handlers["host:app.version"] = () => new Promise<string>((resolve) => (finishVersion = resolve));
    vi.resetModules();
    const mod = await import("./client");
    const { setApiCredentials, clientInfoLoaded } = mod;
    const apiClient = mod.createRouterClient<TestRouter>();
    setApiCredentials(ORIGIN, "tok");
    await expect(apiClient.profile.me()).resolves.toBe(1);
    expect(sent[0]!.headers.map(([n]) => n)).toStrictEqual(["authorization", "content-type"]);
    finishVersion("1.1.0");
    await clientInfoLoaded;
    await expect(apiClient.profile.me()).resolves.toBe(2);
    expect(sent[1]!.headers).toStrictEqual([
      ["authorization", "Bearer tok"],
      ["x-app-version", "1.1.0"],
      ["x-app-platform", "linux"],
      ["x-app-target", "korvanex"],
      ["content-type", "application/json"],
    ]);
  });

  it("posts to /api/rpc with encoded segments and the json/meta body", async () => {
    const { sent } = host([{ status: 200, body: { json: null } }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(`${ORIGIN}/`, null);
    await apiClient.notifications["unread count"]({ at: new Date("2024-05-13T10:00:00.000Z"), n: 1 });
    expect(sent[0]!.method).toBe("POST");
    expect(sent[0]!.url).toBe(`${ORIGIN}/api/rpc/notifications/unread%20count`);
    expect(header(sent[0]!, "authorization")).toBeUndefined();
    expect(JSON.parse(sent[0]!.body!)).toStrictEqual({ json: { at: "2024-05-13T10:00:00.000Z", n: 1 }, meta: [[1, "at"]] });
  });

  it("omits meta when nothing needed replacing", async () => {
    const { sent } = host([{ status: 200, body: { json: null } }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await apiClient.tasks.list({ page: 1 });
    expect(JSON.parse(sent[0]!.body!)).toStrictEqual({ json: { page: 1 } });
  });

  it("turns a date inside the output back into a date", async () => {
    host([{ status: 200, body: { json: { timer: { startedAt: "2024-05-13T08:30:00.000Z" } }, meta: [[1, "timer", "startedAt"]] } }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const out = (await apiClient.tasks.activeTimer()) as { timer: { startedAt: Date } };
    expect(out.timer.startedAt).toBeInstanceOf(Date);
    expect(out.timer.startedAt.toISOString()).toBe("2024-05-13T08:30:00.000Z");
  });

  it.each([
    ["an unreadable JSON body", { status: 200, body: "{not json" }, "Cannot parse response body, please check the response body and content-type."],
    ["a body without json", { status: 200, body: { data: 1 } }, "Invalid RPC response format."],
    ["a meta path that does not exist", { status: 200, body: { json: {}, meta: [[1, "missing"]] } }, "Invalid RPC response format."],
  ])("fails on %s", async (_name, reply, message) => {
    host([reply]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await expect(apiClient.profile.me()).rejects.toThrow(message);
  });
});

describe("procedures without a value", () => {
  it.each([
    ["an empty object", {}],
    ["the encoding of undefined", { meta: [[3]] }],
    ["an empty text", ""],
  ])("a 200 body of %s decodes as no value", async (_n, body) => {
    host([{ status: 200, body }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await expect(apiClient.tasks.update()).resolves.toBeUndefined();
  });

  it("an undefined input is sent as the encoding of undefined, which decodes back to no value", async () => {
    const { sent } = host([{ status: 200, body: { json: 1 } }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await apiClient.profile.me();
    const body: unknown = JSON.parse(sent[0]!.body!);
    expect(body).toStrictEqual({ meta: [[3]] });
    const { decodeBody } = await import("./wire");
    expect(decodeBody(body)).toBeUndefined();
  });

  it("an object with other members but no json is still invalid", async () => {
    host([{ status: 200, body: { meta: [], result: 1 } }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await expect(apiClient.profile.me()).rejects.toThrow("Invalid RPC response format.");
  });
});

describe("errors", () => {
  it("takes an exact error object as the server's error", async () => {
    const error = { defined: true, code: "TASK_LOCKED", status: 409, message: "Görev kilitli", data: { id: 4 } };
    host([{ status: 409, body: { json: error } }]);
    const { apiClient, setApiCredentials, ProcedureError } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const e = await apiClient.tasks.update({}).catch((x: unknown) => x);
    expect(e).toBeInstanceOf(ProcedureError);
    expect((e as InstanceType<typeof ProcedureError>).toJSON()).toStrictEqual(error);
    // Like a host rejection: the code beside the message, and the message as the error's text.
    expect([(e as InstanceType<typeof ProcedureError>).code, String(e)]).toStrictEqual(["TASK_LOCKED", "Görev kilitli"]);
  });

  it.each([
    ["an extra member", 403, { defined: false, code: "X", status: 403, message: "m", extra: 1 }, "FORBIDDEN", "Forbidden"],
    ["a status inside 200-399", 404, { defined: false, code: "X", status: 302, message: "m" }, "NOT_FOUND", "Not Found"],
    ["a status outside the table", 418, { oops: true }, "MALFORMED_ERROR_RESPONSE", "MALFORMED_ERROR_RESPONSE"],
  ])("a body with %s is not an error object; the code comes from the status", async (_n, status, body, code, message) => {
    host([{ status, body }]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const e = (await apiClient.a.b().catch((x: unknown) => x)) as { code: string; status: number; message: string; data: unknown; defined: boolean };
    expect([e.code, e.status, e.message, e.defined]).toStrictEqual([code, status, message, false]);
    expect(e.data).toMatchObject({ status, body });
  });

  it("426 alerts every upgrade listener once, in order, and the call still fails", async () => {
    host([{ status: 426, body: "" }]);
    const { apiClient, setApiCredentials, addUpgradeListener } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const order: string[] = [];
    addUpgradeListener(() => order.push("first"));
    const remove = addUpgradeListener(() => order.push("removed"));
    addUpgradeListener(() => {
      throw new Error("broken listener");
    });
    addUpgradeListener(() => order.push("last"));
    remove();
    const e = (await apiClient.profile.me().catch((x: unknown) => x)) as { code: string; status: number };
    expect([e.code, e.status]).toStrictEqual(["MALFORMED_ERROR_RESPONSE", 426]);
    expect(order).toStrictEqual(["first", "last"]);
  });

  it("a failure of the host's HTTP capability surfaces as a transport error", async () => {
    const { ipc } = host([]);
    ipc.handlers["host:http.fetch"] = () => {
      throw "URL not allowed on the configured scope list";
    };
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    await expect(apiClient.profile.me()).rejects.toThrow(new TypeError("URL not allowed on the configured scope list"));
  });
});

describe("401 refresh and retry", () => {
  const outcome = (o: unknown) => ({ refresh_session: () => o });

  it("transient: fails without a second attempt and without ending the session", async () => {
    const { sent, ipc } = host([{ status: 401, body: "" }], outcome({ outcome: "transient" }));
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "old");
    await expect(apiClient.profile.me()).rejects.toThrow(
      new TypeError("Token refresh failed transiently; original request not retried"),
    );
    expect(sent).toHaveLength(1);
    expect(cmds(ipc)).toStrictEqual(["refresh_session"]);
    expect(ipc.calls.find((c) => c.cmd === "refresh_session")!.args).toStrictEqual({ apiUrl: ORIGIN });
  });

  it("a refresh that rejects counts as transient", async () => {
    const { sent } = host([{ status: 401, body: "" }], {
      refresh_session: () => {
        throw "Thread hatası: x";
      },
    });
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "old");
    await expect(apiClient.profile.me()).rejects.toThrow(TypeError);
    expect(sent).toHaveLength(1);
  });

  it("without an API origin the refresh is not attempted and the call fails as transient", async () => {
    const { ipc } = host([{ status: 401, body: "" }], outcome({ outcome: "rotated", token: "new" }));
    const { apiClient } = await loadClient();
    await expect(apiClient.profile.me()).rejects.toThrow(TypeError);
    expect(cmds(ipc)).toStrictEqual([]);
  });

  it("session-dead: ends the session and fails with the first 401", async () => {
    const { sent, ipc } = host([{ status: 401, body: "" }], outcome({ outcome: "session-dead" }));
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "old");
    const e = (await apiClient.profile.me().catch((x: unknown) => x)) as { code: string; status: number };
    expect([e.code, e.status]).toStrictEqual(["UNAUTHORIZED", 401]);
    expect(sent).toHaveLength(1);
    expect(cmds(ipc)).toStrictEqual(["refresh_session", "end_session"]);
  });

  it("rotated: retries once with the new token and returns its answer", async () => {
    const { sent, ipc } = host(
      [{ status: 401, body: "" }, { status: 200, body: { json: { name: "Ayşe" } } }],
      outcome({ outcome: "rotated", token: "fresh" }),
    );
    const { apiClient, setApiCredentials, getApiToken } = await loadClient();
    setApiCredentials(ORIGIN, "old");
    await expect(apiClient.profile.me({ a: 1 })).resolves.toStrictEqual({ name: "Ayşe" });
    expect(sent).toHaveLength(2);
    expect(header(sent[0]!, "authorization")).toBe("Bearer old");
    expect(sent[1]!.headers.filter(([n]) => n === "authorization")).toStrictEqual([["authorization", "Bearer fresh"]]);
    expect(sent[1]!.body).toBe(sent[0]!.body);
    expect(cmds(ipc)).toStrictEqual(["refresh_session"]);
    // The module-wide token waits for the host's "session-refreshed".
    expect(getApiToken()).toBe("old");
  });

  it("rotated then 401 again: ends the session", async () => {
    const { sent, ipc } = host(
      [{ status: 401, body: "" }, { status: 401, body: "" }],
      outcome({ outcome: "rotated", token: "fresh" }),
    );
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "old");
    await expect(apiClient.profile.me()).rejects.toMatchObject({ code: "UNAUTHORIZED" });
    expect(sent).toHaveLength(2);
    expect(cmds(ipc)).toStrictEqual(["refresh_session", "end_session"]);
  });
});

describe("streamed output", () => {
  const stream = (text: string): Reply => ({ status: 200, body: text, headers: [["content-type", "text/event-stream"]] });

  it("yields messages and ends with the done value", async () => {
    host([stream(': keep-alive\r\n\r\ndata: {"a":1}\n\nevent: message\ndata: [2,\ndata: 3]\r\rid: 7\nevent: done\ndata: "end"\n\n')]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const it = (await apiClient.ai.stream()) as AsyncGenerator<unknown, unknown>;
    const seen: unknown[] = [];
    let r = await it.next();
    while (!r.done) {
      seen.push(r.value);
      r = await it.next();
    }
    expect(seen).toStrictEqual([{ a: 1 }, [2, 3]]);
    expect(r.value).toBe("end");
  });

  it.each([
    ["ends in the middle of an event", 'data: 1\n\ndata: 2\n', "Event Iterator ended before complete"],
    ["reports an error object", 'event: error\ndata: {"defined":false,"code":"FORBIDDEN","status":403,"message":"Yasak"}\n\n', "Yasak"],
  ])("fails when the stream %s", async (_n, text, message) => {
    host([stream(text)]);
    const { apiClient, setApiCredentials } = await loadClient();
    setApiCredentials(ORIGIN, "t");
    const it = (await apiClient.ai.stream()) as AsyncGenerator<unknown, unknown>;
    const drain = async () => {
      for (let r = await it.next(); !r.done; r = await it.next());
    };
    await expect(drain()).rejects.toThrow(message);
  });
});
