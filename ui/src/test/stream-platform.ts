// Test double of the platform behind the fake host bridge: procedures answered by handlers, and
// streamed responses whose pieces the test sends one by one.
import { fromBase64, toBase64 } from "@/lib/desktop/http";
import { ProcedureError } from "@/lib/api/procedure-error";
import type { FakeIpc, Handler } from "./fake-ipc";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a test writes each handler for one procedure's JSON input, whose shape it knows.
export type ProcedureHandler = (input: any) => unknown;

export interface OpenStream {
  url: string;
  body: unknown;
  headers: [string, string][];
  send(text: string): void;
  end(): void;
  cancelled: boolean;
}

export interface FakePlatform {
  handlers: Record<string, Handler>;
  /** Procedure calls seen, as [path, input]. */
  calls: [string, unknown][];
  streams: OpenStream[];
}

const enc = new TextEncoder();

export function fakePlatform(procedures: Record<string, ProcedureHandler>, ipc: () => FakeIpc): FakePlatform {
  const platform: FakePlatform = { handlers: {}, calls: [], streams: [] };
  const byRid = new Map<string, OpenStream>();
  platform.handlers["host:http.fetch_cancel"] = (args) => {
    const s = byRid.get(String(args?.rid));
    if (s) s.cancelled = true;
    return null;
  };
  platform.handlers["host:http.fetch_send"] = (args) => {
    const { rid, url, headers, body } = args as { rid: string; url: string; headers: [string, string][]; body: string | null };
    const event = `http-body://${rid}`;
    const text = body ? new TextDecoder().decode(fromBase64(body)) : "";
    const rpc = /\/api\/rpc\/(.+)$/.exec(url);
    if (!rpc) {
      const stream: OpenStream = {
        url,
        headers,
        body: text ? JSON.parse(text) : null,
        cancelled: false,
        send: (piece) => ipc().deliver(event, { kind: "chunk", data: toBase64(enc.encode(piece)) }),
        end: () => ipc().deliver(event, { kind: "end" }),
      };
      byRid.set(rid, stream);
      platform.streams.push(stream);
      return { status: 200, statusText: "OK", url, headers: [["content-type", "text/event-stream"]] };
    }
    const path = rpc[1]!.split("/").map(decodeURIComponent).join(".");
    const input = text ? (JSON.parse(text) as { json?: unknown }).json : undefined;
    platform.calls.push([path, input]);
    let status = 200;
    let answer: unknown;
    const handler = procedures[path];
    try {
      if (!handler) throw new ProcedureError("NOT_FOUND", { message: `no handler for ${path}` });
      answer = { json: handler(input) ?? null };
    } catch (e) {
      const err = e instanceof ProcedureError ? e : new ProcedureError("INTERNAL_SERVER_ERROR", { message: String(e) });
      status = err.status;
      answer = { json: { defined: err.defined, code: err.code, status: err.status, message: err.message } };
    }
    void Promise.resolve().then(() => {
      ipc().deliver(event, { kind: "chunk", data: toBase64(enc.encode(JSON.stringify(answer))) });
      ipc().deliver(event, { kind: "end" });
    });
    return { status, statusText: "", url, headers: [["content-type", "application/json"]] };
  };
  return platform;
}
