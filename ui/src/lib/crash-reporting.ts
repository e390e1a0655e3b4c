// Crash reports from the UI. They travel through the host's HTTP capability like all other
// traffic, in the same report format the host sends.
import { buildConfig } from "./build-config";
import { hostFetch } from "./desktop/http";
import { SessionRecorder, type RecordFn } from "./session-replay";

export interface Dsn {
  scheme: string;
  publicKey: string;
  host: string;
  projectId: string;
}

const DSN = /^(https?):\/\/([0-9a-fA-F]{32})@([A-Za-z0-9.-]+(?::[0-9]{1,5})?)\/([0-9]+)$/;

/** Empty text means reporting is off (null); anything else unparsable throws. */
export function parseDsn(text: string): Dsn | null {
  if (!text) return null;
  const m = DSN.exec(text);
  if (!m) throw new Error("invalid value for DSN");
  return { scheme: m[1]!, publicKey: m[2]!, host: m[3]!, projectId: m[4]! };
}

export type ReportLevel = "error" | "warning" | "info";

export interface ReportContext {
  tags?: Record<string, string>;
  contexts?: Record<string, Record<string, unknown>>;
  level?: ReportLevel;
}

export interface CrashReporter {
  captureException(error: unknown, context?: ReportContext): void;
  captureMessage(message: string, context?: ReportContext): void;
  /** Sends one performance trace when this session was sampled for tracing. */
  trace(name: string, op: string, startMs: number, endMs: number, spans?: TraceSpan[]): void;
}

export interface TraceSpan {
  op: string;
  description: string;
  startMs: number;
  endMs: number;
}

/** Performance traces are sent for this share of sessions. */
export const TRACES_SAMPLE_RATE = 0.1;

type Send = (url: string, publicKey: string, body: string, contentType?: string) => Promise<unknown>;

const sendThroughHost: Send = (url, publicKey, body, contentType = "application/json") =>
  hostFetch({
    method: "POST",
    url,
    headers: [
      ["content-type", contentType],
      ["x-report-key", publicKey],
    ],
    body: new TextEncoder().encode(body),
  });

const hex = (bytes: number, random: () => number) =>
  Array.from({ length: bytes * 2 }, () => Math.floor(random() * 16).toString(16)).join("");

// Reports carry no user data: no identity, no request bodies, only what the failure says.
export function createCrashReporter(options: {
  dsn: string;
  release: string;
  send?: Send;
  now?: () => number;
  random?: () => number;
  /** The session's recording; handed over (masked) with the first report at error level. */
  recorder?: SessionRecorder;
}): CrashReporter {
  const dsn = parseDsn(options.dsn);
  const send = options.send ?? sendThroughHost;
  const now = options.now ?? Date.now;
  const random = options.random ?? Math.random;
  const baseTags = { app: "desktop", runtime: "browser" };
  const traced = random() < TRACES_SAMPLE_RATE;
  const replayId = hex(16, random);
  let segment = 0;
  const envelopeUrl = () => (dsn ? `${dsn.scheme}://${dsn.host}/api/${dsn.projectId}/envelope/` : "");
  const sendEnvelope = (header: Record<string, unknown>, items: [Record<string, unknown>, string][]) => {
    if (!dsn) return;
    const body = [JSON.stringify({ ...header, sent_at: new Date(now()).toISOString() }), ...items.flatMap(([h, p]) => [JSON.stringify(h), p])].join("\n");
    send(envelopeUrl(), dsn.publicKey, body, "application/x-sentry-envelope").catch(() => undefined);
  };
  // A session with an error sends what the recorder kept, masked; an ordinary one sends nothing.
  const sendReplay = (eventId: string) => {
    const events = options.recorder?.take() ?? [];
    if (events.length === 0) return;
    const at = now() / 1000;
    const replayEvent = JSON.stringify({
      type: "replay_event",
      replay_id: replayId,
      replay_type: "buffer",
      segment_id: segment,
      error_ids: [eventId],
      timestamp: at,
      replay_start_timestamp: events[0]!.timestamp / 1000,
      release: options.release,
      environment: "production",
      platform: "javascript",
      tags: baseTags,
    });
    segment += 1;
    const recording = `${JSON.stringify({ segment_id: segment - 1 })}\n${JSON.stringify(events)}`;
    sendEnvelope({ event_id: eventId }, [
      [{ type: "replay_event", length: new TextEncoder().encode(replayEvent).length }, replayEvent],
      [{ type: "replay_recording", length: new TextEncoder().encode(recording).length }, recording],
    ]);
  };
  const post = (report: Record<string, unknown>, context: ReportContext | undefined) => {
    if (!dsn) return;
    const level = context?.level ?? report.level ?? "error";
    const eventId = hex(16, random);
    const body = JSON.stringify({
      event_id: eventId,
      ...report,
      level,
      release: options.release,
      environment: "production",
      timestamp: Math.floor(now() / 1000),
      platform: "javascript",
      tags: { ...baseTags, ...context?.tags },
      contexts: context?.contexts ?? {},
    });
    const url = `${dsn.scheme}://${dsn.host}/api/${dsn.projectId}/store/`;
    // A lost report must never become a new failure of its own.
    send(url, dsn.publicKey, body).catch(() => undefined);
    if (level === "error") sendReplay(eventId);
  };
  return {
    trace(name, op, startMs, endMs, spans = []) {
      if (!dsn || !traced) return;
      const traceId = hex(16, random);
      const rootSpan = hex(8, random);
      const transaction = JSON.stringify({
        type: "transaction",
        event_id: hex(16, random),
        transaction: name,
        start_timestamp: startMs / 1000,
        timestamp: endMs / 1000,
        release: options.release,
        environment: "production",
        platform: "javascript",
        tags: baseTags,
        contexts: { trace: { trace_id: traceId, span_id: rootSpan, op } },
        spans: spans.map((s) => ({
          trace_id: traceId,
          parent_span_id: rootSpan,
          span_id: hex(8, random),
          op: s.op,
          description: s.description,
          start_timestamp: s.startMs / 1000,
          timestamp: s.endMs / 1000,
        })),
      });
      sendEnvelope({}, [[{ type: "transaction", length: new TextEncoder().encode(transaction).length }, transaction]]);
    },
    captureException(error, context) {
      const e = error instanceof Error ? error : null;
      post(
        {
          message: e ? e.message : String(error),
          exception: { type: e?.name ?? typeof error, value: e ? e.message : String(error), stack: e?.stack ?? null },
        },
        context,
      );
    },
    captureMessage(message, context) {
      post({ message }, context);
    },
  };
}

let reporter: CrashReporter = { captureException() {}, captureMessage() {}, trace() {} };

/**
 * Starts reporting for this window; uncaught errors and rejections are reported from then on.
 * With reporting on, the masked session recorder starts once the first screen is up (its code
 * is a chunk of its own, off the first load), and a sampled session sends the start-up trace.
 */
export function initCrashReporting(release = `korvanex-desktop@${buildConfig.version}`): CrashReporter {
  const recorder = new SessionRecorder();
  reporter = createCrashReporter({ dsn: buildConfig.crashDsn, release, recorder });
  window.addEventListener("error", (event) => reporter.captureException(event.error ?? event.message));
  window.addEventListener("unhandledrejection", (event) => reporter.captureException(event.reason));
  if (buildConfig.crashDsn) {
    window.addEventListener("load", () => {
      setTimeout(() => {
        const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
        const paints = performance.getEntriesByType("paint");
        const origin = performance.timeOrigin;
        reporter.trace(
          "ui.start",
          "ui.load",
          origin,
          origin + (nav?.loadEventEnd || performance.now()),
          [
            ...(nav ? [{ op: "ui.dom", description: "DOMContentLoaded", startMs: origin, endMs: origin + nav.domContentLoadedEventEnd }] : []),
            ...paints.map((p) => ({ op: "ui.paint", description: p.name, startMs: origin, endMs: origin + p.startTime })),
          ],
        );
        void import("@rrweb/record").then(({ record }) => recorder.start(record as unknown as RecordFn)).catch(() => undefined);
      }, 0);
    });
  }
  return reporter;
}

export const captureException = (error: unknown, context?: ReportContext) => reporter.captureException(error, context);
export const captureMessage = (message: string, context?: ReportContext) => reporter.captureMessage(message, context);
