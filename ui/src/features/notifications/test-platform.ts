// The platform as the fake bridge serves it: procedure calls travel through the host's HTTP
// operation like in the app, and each procedure answers from a handler of the test's choosing.
import { setApiCredentials } from "@/lib/api/client";
import { encodeBody } from "@/lib/api/wire";
import { fromBase64, toBase64 } from "@/lib/desktop/http";
import { installFakeIpc, type FakeIpc, type Handler } from "@/test/fake-ipc";

export const ORIGIN = "http://127.0.0.1:47831";

/** Thrown by a procedure handler to answer with a platform error. */
export class Refusal {
  constructor(
    readonly status = 500,
    readonly code = "INTERNAL_SERVER_ERROR",
  ) {}
}

export type Procedure = (input: unknown) => unknown;

export interface FakePlatform {
  ipc: FakeIpc;
  procedures: Record<string, Procedure>;
  /** Procedure paths in call order, e.g. "notifications.markAsRead". */
  called: string[];
  inputs(path: string): unknown[];
}

const text = (s: string) => toBase64(new TextEncoder().encode(s));

export function installFakePlatform(
  procedures: Record<string, Procedure>,
  { label = "main", handlers = {} }: { label?: string; handlers?: Record<string, Handler> } = {},
): FakePlatform {
  const calls: { path: string; input: unknown }[] = [];
  const platform: FakePlatform = {
    ipc: undefined as unknown as FakeIpc,
    procedures,
    called: [],
    inputs: (path) => calls.filter((c) => c.path === path).map((c) => c.input),
  };
  platform.ipc = installFakeIpc({
    label,
    handlers: {
      "host:app.version": () => "1.1.0",
      "host:window.set_theme": () => null,
      "host:window.hide": () => null,
      "host:http.fetch": async (args) => {
        const a = args as { url: string; body: string | null };
        const path = new URL(a.url).pathname.replace(/^\/api\/rpc\//, "").split("/").join(".");
        const body = a.body ? (JSON.parse(new TextDecoder().decode(fromBase64(a.body))) as { json?: unknown }) : {};
        calls.push({ path, input: body.json });
        platform.called.push(path);
        const reply = (status: number, value: string) => ({
          status,
          statusText: "",
          url: a.url,
          headers: [["content-type", "application/json"]],
          body: text(value),
        });
        const handler = platform.procedures[path];
        if (!handler) return reply(404, JSON.stringify({ defined: false, code: "NOT_FOUND", status: 404, message: "Not Found" }));
        try {
          return reply(200, JSON.stringify(encodeBody(await handler(body.json))));
        } catch (e) {
          const r = e instanceof Refusal ? e : new Refusal();
          return reply(r.status, JSON.stringify({ defined: false, code: r.code, status: r.status, message: "x" }));
        }
      },
      ...handlers,
    },
  });
  setApiCredentials(ORIGIN, "test-token");
  return platform;
}

/** A promise with its resolve and reject at hand, for answers the test releases. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const emitted = (ipc: FakeIpc, event: string) => ipc.emitted.filter((e) => e.event === event).map((e) => e.payload);
