// Test helper: answers procedure calls through the fake bridge's HTTP capability, from a table
// of procedure name → output (or a function of the input). A procedure missing from the table
// fails with 404 the way the platform does; `calls` records what was asked, in order.
import { fromBase64, toBase64 } from "@/lib/desktop/http";
import type { Handler } from "./fake-ipc";

export type ProcedureAnswer = unknown | ((input: unknown) => unknown);

export interface FakePlatform {
  handlers: Record<string, Handler>;
  calls: { procedure: string; input: unknown }[];
  answers: Record<string, ProcedureAnswer>;
}

const encode = (value: unknown) => toBase64(new TextEncoder().encode(JSON.stringify(value)));

export class ProcedureFailure {
  constructor(
    readonly status: number,
    readonly message: string,
  ) {}
}

export function fakePlatform(answers: Record<string, ProcedureAnswer>): FakePlatform {
  const platform: FakePlatform = { handlers: {}, calls: [], answers };
  platform.handlers = {
    "host:app.version": () => "1.1.0",
    "host:http.fetch": async (args) => {
      const a = args as { url: string; body: string | null };
      const procedure = decodeURIComponent(a.url.split("/api/rpc/")[1] ?? "").split("/").join(".");
      const sent = a.body ? (JSON.parse(new TextDecoder().decode(fromBase64(a.body))) as { json?: unknown }) : {};
      const input = sent.json;
      platform.calls.push({ procedure, input });
      const head = { statusText: "", url: a.url, headers: [["content-type", "application/json"]] };
      let answer: unknown;
      try {
        if (!(procedure in platform.answers)) throw new ProcedureFailure(404, "Not Found");
        const entry = platform.answers[procedure];
        answer = await (typeof entry === "function" ? (entry as (i: unknown) => unknown)(input) : entry);
      } catch (e) {
        const f = e instanceof ProcedureFailure ? e : new ProcedureFailure(500, String(e));
        const code = f.status === 404 ? "NOT_FOUND" : f.status === 403 ? "FORBIDDEN" : "INTERNAL_SERVER_ERROR";
        return { ...head, status: f.status, body: encode({ json: { defined: false, code, status: f.status, message: f.message } }) };
      }
      return { ...head, status: 200, body: encode({ json: answer }) };
    },
  };
  return platform;
}
