// Crash reports from the UI. They travel through the host's HTTP capability like all other
// traffic, in the same report format the host sends.
import { buildConfig } from "./build-config";
import { hostFetch } from "./desktop/http";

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
}

type Send = (url: string, publicKey: string, body: string) => Promise<unknown>;

const sendThroughHost: Send = (url, publicKey, body) =>
  hostFetch({
    method: "POST",
    url,
    headers: [
      ["content-type", "application/json"],
      ["x-report-key", publicKey],
    ],
    body: new TextEncoder().encode(body),
  });

// Reports carry no user data: no identity, no request bodies, only what the failure says.
export function createCrashReporter(options: {
  dsn: string;
  release: string;
  send?: Send;
  now?: () => number;
}): CrashReporter {
  const dsn = parseDsn(options.dsn);
  const send = options.send ?? sendThroughHost;
  const now = options.now ?? Date.now;
  const baseTags = { app: "desktop", runtime: "browser" };
  const post = (report: Record<string, unknown>, context: ReportContext | undefined) => {
    if (!dsn) return;
    const body = JSON.stringify({
      ...report,
      level: context?.level ?? report.level ?? "error",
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
  };
  return {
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

let reporter: CrashReporter = { captureException() {}, captureMessage() {} };

/** Starts reporting for this window; uncaught errors and rejections are reported from then on. */
export function initCrashReporting(release = `korvanex-desktop@${buildConfig.version}`): CrashReporter {
  reporter = createCrashReporter({ dsn: buildConfig.crashDsn, release });
  window.addEventListener("error", (event) => reporter.captureException(event.error ?? event.message));
  window.addEventListener("unhandledrejection", (event) => reporter.captureException(event.reason));
  return reporter;
}

export const captureException = (error: unknown, context?: ReportContext) => reporter.captureException(error, context);
export const captureMessage = (message: string, context?: ReportContext) => reporter.captureMessage(message, context);
