import { describe, expect, it } from "vitest";
import { eventIterator, parseEvents } from "./event-iterator";

/** A body that sends the given chunks and then stays open, like a quiet server. */
function openBody(chunks: string[]) {
  const state = { cancelled: false as boolean, reason: undefined as unknown };
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(new TextEncoder().encode(c));
    },
    cancel(reason) {
      state.cancelled = true;
      state.reason = reason;
    },
  });
  return { body, state };
}

describe("event iterator stopped by its consumer", () => {
  it("while a read is pending: the stop returns, the read fails as cancelled and the body is cancelled", async () => {
    const { body, state } = openBody(['data: {"n":1}\n\n']);
    const it = eventIterator(body);
    await expect(it.next()).resolves.toStrictEqual({ value: { n: 1 }, done: false });
    const pending = it.next();
    const pendingOutcome = pending.then(
      () => "resolved",
      (e: Error) => e.name,
    );
    await expect(it.return(undefined)).resolves.toStrictEqual({ value: undefined, done: true });
    expect(await pendingOutcome).toBe("AbortError");
    expect(state.cancelled).toBe(true);
    await expect(it.next()).resolves.toStrictEqual({ value: undefined, done: true });
  });

  it("between reads (a for-await loop left early) cancels the body", async () => {
    const { body, state } = openBody(['data: 1\n\ndata: 2\n\n']);
    const seen: unknown[] = [];
    for await (const v of eventIterator(body)) {
      seen.push(v);
      break;
    }
    expect(seen).toStrictEqual([1]);
    expect(state.cancelled).toBe(true);
  });
});

describe("event fields", () => {
  it.each([
    ["retry: 3000", 3000],
    ["retry:3000", 3000],
    ["retry: 30x", undefined],
    ["retry: -1", undefined],
    ["retry: ", undefined],
  ])("%s keeps retry %s", (line, retry) => {
    const { events } = parseEvents(`${line}\ndata: 1\n\n`);
    expect(events).toHaveLength(1);
    expect(events[0]!.retry).toBe(retry);
    expect(events[0]!.data).toBe("1");
  });
});
