// The crash-report service's intake, as the app sends to it through the host: single events to
// /api/<project>/store/ and envelopes (traces, masked session recordings) to
// /api/<project>/envelope/. Reports are kept in memory for tests to read at /__sim/reports.
import type { Hono } from "hono";
import type { Sim } from "../sim.ts";

export interface ReceivedReport {
  project: string;
  kind: "event" | "envelope";
  /** The event, or the envelope's header. */
  header: unknown;
  /** An envelope's items with their payloads (JSON where they parse, else the text). */
  items: { header: Record<string, unknown>; payload: unknown }[];
}

const received = new WeakMap<Sim, ReceivedReport[]>();

export function reportsOf(sim: Sim): ReceivedReport[] {
  let list = received.get(sim);
  if (!list) received.set(sim, (list = []));
  return list;
}

const KEY = /^[0-9a-f]{32}$/i;

const parseMaybe = (text: string): unknown => {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
};

/** Splits an envelope: a header line, then per item a header line and `length` bytes of payload
 * (or, without a length, the next line). Throws on anything malformed. */
export function parseEnvelope(bytes: Buffer): { header: unknown; items: ReceivedReport["items"] } {
  let at = 0;
  const line = () => {
    const end = bytes.indexOf(0x0a, at);
    const text = bytes.subarray(at, end < 0 ? bytes.length : end).toString("utf8");
    at = end < 0 ? bytes.length : end + 1;
    return text;
  };
  const header = JSON.parse(line());
  const items: ReceivedReport["items"] = [];
  while (at < bytes.length) {
    const text = line();
    if (text.trim() === "") continue;
    const itemHeader = JSON.parse(text) as Record<string, unknown>;
    if (typeof itemHeader.type !== "string") throw new Error("item without a type");
    let payload: string;
    if (typeof itemHeader.length === "number") {
      if (at + itemHeader.length > bytes.length) throw new Error("item longer than the envelope");
      payload = bytes.subarray(at, at + itemHeader.length).toString("utf8");
      at += itemHeader.length;
      if (bytes[at] === 0x0a) at += 1;
    } else {
      payload = line();
    }
    items.push({ header: itemHeader, payload: parseMaybe(payload) });
  }
  return { header, items };
}

export function registerReportRoutes(app: Hono<any>, sim: Sim): void {
  const keyed = (c: { req: { header(name: string): string | undefined } }) => KEY.test(c.req.header("x-report-key") ?? "");

  app.post("/api/:project{[0-9]+}/store/", async (c) => {
    if (!keyed(c)) return c.json({ error: "unauthorized", message: "Rapor anahtarı geçersiz" }, 401);
    let event: unknown;
    try {
      event = await c.req.json();
    } catch {
      return c.json({ error: "bad_request", message: "Rapor okunamadı" }, 400);
    }
    reportsOf(sim).push({ project: c.req.param("project"), kind: "event", header: event, items: [] });
    return c.json({ id: (event as { event_id?: unknown })?.event_id ?? null });
  });

  app.post("/api/:project{[0-9]+}/envelope/", async (c) => {
    if (!keyed(c)) return c.json({ error: "unauthorized", message: "Rapor anahtarı geçersiz" }, 401);
    let parsed: ReturnType<typeof parseEnvelope>;
    try {
      parsed = parseEnvelope(Buffer.from(await c.req.arrayBuffer()));
    } catch {
      return c.json({ error: "bad_request", message: "Zarf okunamadı" }, 400);
    }
    reportsOf(sim).push({ project: c.req.param("project"), kind: "envelope", ...parsed });
    return c.json({ id: (parsed.header as { event_id?: unknown })?.event_id ?? null });
  });

  app.get("/__sim/reports", (c) => c.json(reportsOf(sim)));
}
