// The text a screen shows for a failure: the error's own message, unless it is a transport
// problem the user can only retry. Failures that say what kind they are (the host's and the
// platform's) are judged by their code; only errors without one, the runtime's and the browser's
// own, are judged by their text.
import { isCancelledError } from "@tanstack/react-query";
import { ProcedureError } from "./api/procedure-error";
import { HostError, type HostErrorCode } from "./desktop/ipc";

export const CONNECTION_PROBLEM = "Bir bağlantı sorunu oluştu. Lütfen tekrar deneyin.";

const CONNECTION_HINTS = [
  "network request failed",
  "failed to fetch",
  "load failed",
  "network error",
  "timeout",
  "timed out",
  "aborted",
  "connection",
];

/** The platform's codes for a request that did not get through in time. */
const TIMEOUT_CODES: ReadonlySet<string> = new Set(["TIMEOUT", "GATEWAY_TIMEOUT"]);

/** The host's own rejections of a call that never ran: their texts are for developers. */
const FRAMEWORK_CODES: ReadonlySet<HostErrorCode> = new Set(["invalid_args", "unknown_command", "denied"]);

export function userErrorText(error: unknown, fallback: string = CONNECTION_PROBLEM): string {
  if (!(error instanceof Error)) return fallback;
  // The cache's own cancellation (a read dropped or superseded) is a cancellation too.
  if (isCancelledError(error)) return fallback;
  if (error instanceof TypeError || error.name === "AbortError") return fallback;
  const message = error.message;
  if (!message) return fallback;
  if (error instanceof HostError) return FRAMEWORK_CODES.has(error.code) ? fallback : message;
  if (error instanceof ProcedureError) return TIMEOUT_CODES.has(error.code) ? fallback : message;
  const lower = message.toLocaleLowerCase("en-US");
  return CONNECTION_HINTS.some((hint) => lower.includes(hint)) ? fallback : message;
}
