// The text a screen shows for a failure: the error's own message, unless it is a transport
// problem the user can only retry.
import { isCancelledError } from "@tanstack/react-query";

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

export function userErrorText(error: unknown, fallback: string = CONNECTION_PROBLEM): string {
  if (!(error instanceof Error)) return fallback;
  // The cache's own cancellation (a read dropped or superseded) is a cancellation too.
  if (isCancelledError(error)) return fallback;
  if (error instanceof TypeError || error.name === "AbortError") return fallback;
  const message = error.message;
  if (!message) return fallback;
  const lower = message.toLocaleLowerCase("en-US");
  return CONNECTION_HINTS.some((hint) => lower.includes(hint)) ? fallback : message;
}
