// Server-sent events of a streaming procedure, as an async iterator of decoded values.
import { isProcedureErrorJson, procedureErrorFromJson } from "./procedure-error";

export interface ServerEvent {
  event?: string;
  data?: string;
  id?: string;
  retry?: number;
}

export class EventIteratorError extends Error {
  constructor(
    message: string,
    readonly data?: unknown,
  ) {
    super(message);
    this.name = "EventIteratorError";
  }
}

/** Splits text into events at blank lines; returns the complete events and the unfinished rest. */
export function parseEvents(text: string): { events: ServerEvent[]; rest: string } {
  const events: ServerEvent[] = [];
  const lineEnd = /\r\n|\r|\n/g;
  let current: string[] = [];
  let lineStart = 0;
  let eventStart = 0;
  let m: RegExpExecArray | null;
  while ((m = lineEnd.exec(text))) {
    // A CR at the very end may be the first half of CR LF: wait for the next chunk.
    if (m[0] === "\r" && m.index === text.length - 1) break;
    const line = text.slice(lineStart, m.index);
    lineStart = m.index + m[0].length;
    if (line === "") {
      if (current.length > 0) {
        const event = parseEvent(current);
        // Only comments (keep-alive): nothing to deliver.
        if (Object.keys(event).length > 0) events.push(event);
      }
      current = [];
      eventStart = lineStart;
    } else {
      current.push(line);
    }
  }
  return { events, rest: text.slice(eventStart) };
}

function parseEvent(lines: string[]): ServerEvent {
  const event: ServerEvent = {};
  const data: string[] = [];
  for (const line of lines) {
    if (line.startsWith(":")) continue;
    const colon = line.indexOf(":");
    const field = colon === -1 ? line : line.slice(0, colon);
    let value = colon === -1 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "data") data.push(value);
    else if (field === "event") event.event = value;
    else if (field === "id") event.id = value;
    else if (field === "retry" && /^\d+$/.test(value)) event.retry = Number(value);
  }
  if (data.length > 0) event.data = data.join("\n");
  return event;
}

function decodeData(data: string | undefined): unknown {
  if (data === undefined || data === "") return undefined;
  return JSON.parse(data);
}

/** The error a pending read fails with when the consumer stops the iteration. */
export class EventIteratorCancelledError extends Error {
  constructor() {
    super("Event Iterator cancelled");
    this.name = "AbortError";
  }
}

/**
 * Yields each "message", returns the "done" value; "error" ends the iteration with an error.
 * `return()` works even while a read is pending: it cancels the body, and the pending `next()`
 * fails with EventIteratorCancelledError instead of waiting for data that may never come.
 */
export function eventIterator(body: ReadableStream<Uint8Array> | null): AsyncGenerator<unknown, unknown, void> {
  let stop: (reason: unknown) => void = () => {};
  const stopped = new Promise<never>((_resolve, reject) => (stop = reject));
  stopped.catch(() => undefined);
  let cancelBody: () => Promise<void> = async () => {};
  const inner = readEvents(body, stopped, (cancel) => (cancelBody = cancel));
  let stopping = false;
  const halt = async () => {
    if (stopping) return;
    stopping = true;
    stop(new EventIteratorCancelledError());
    await cancelBody().catch(() => undefined);
  };
  const outer: AsyncGenerator<unknown, unknown, void> = {
    next: () => inner.next(),
    async return(value?: unknown) {
      await halt();
      // Queued behind a pending next(), which the halt above has just failed.
      return inner.return(value);
    },
    async throw(error?: unknown) {
      await halt();
      return inner.throw(error);
    },
    [Symbol.asyncIterator]() {
      return outer;
    },
  } as AsyncGenerator<unknown, unknown, void>;
  return outer;
}

async function* readEvents(
  body: ReadableStream<Uint8Array> | null,
  stopped: Promise<never>,
  onReader: (cancel: () => Promise<void>) => void,
): AsyncGenerator<unknown, unknown, void> {
  if (!body) throw new EventIteratorError("Event Iterator ended before complete");
  const reader = body.getReader();
  onReader(() => reader.cancel());
  const decoder = new TextDecoder();
  let buffer = "";
  let finished = false;
  try {
    for (;;) {
      const { value, done } = await Promise.race([reader.read(), stopped]);
      buffer += done ? decoder.decode() : decoder.decode(value, { stream: true });
      const { events, rest } = parseEvents(done && buffer.endsWith("\r") ? buffer + "\n" : buffer);
      buffer = rest;
      for (const event of events) {
        const type = event.event ?? "message";
        if (type === "message") yield decodeData(event.data);
        else if (type === "done") {
          finished = true;
          return decodeData(event.data);
        } else if (type === "error") {
          finished = true;
          const data = decodeData(event.data);
          throw isProcedureErrorJson(data) ? procedureErrorFromJson(data) : new EventIteratorError("Event Iterator error", data);
        }
      }
      if (done) {
        finished = true;
        if (buffer.replace(/[\r\n]/g, "") !== "") throw new EventIteratorError("Event Iterator ended before complete");
        return undefined;
      }
    }
  } finally {
    // Stopped early by the consumer (or failed): stop the body so nothing keeps reading.
    if (!finished) await reader.cancel().catch(() => undefined);
    try {
      reader.releaseLock();
    } catch {
      // a read still pending on a cancelled body; nothing left to release
    }
  }
}
