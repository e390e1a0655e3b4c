// WhatsApp's customer-service window: a free-text reply may follow the customer's last message
// for 24 hours. The moment it is measured against is when this screen was created.
import type { WaMessage } from "../api";

export const REPLY_WINDOW_MS = 86_400_000;

const time = (v: Date | string | null | undefined): number | null => {
  if (v === null || v === undefined) return null;
  const t = (v instanceof Date ? v : new Date(v)).getTime();
  return Number.isNaN(t) ? null : t;
};

/** The newest customer message's time, from the messages, else from the conversation's summary. */
export function lastCustomerMessageAt(messages: readonly WaMessage[], fallback?: Date | string | null): number | null {
  let last: number | null = null;
  for (const m of messages) {
    if (m.direction !== "inbound") continue;
    const t = time(m.createdAt);
    if (t !== null && (last === null || t > last)) last = t;
  }
  return last ?? time(fallback);
}

/** Open when the last customer message lies less than 24 hours before `screenCreatedAt`. */
export function replyWindowOpen(lastCustomerAt: number | null, screenCreatedAt: number): boolean {
  return lastCustomerAt !== null && screenCreatedAt - lastCustomerAt < REPLY_WINDOW_MS;
}
