import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startSim } from "./support.ts";

const KEY = "0123456789abcdef0123456789abcdef";

describe("crash-report intake", () => {
  let s: Awaited<ReturnType<typeof startSim>>;
  before(async () => (s = await startSim()));
  after(() => s.close());

  const reports = async () => (await (await fetch(`${s.origin}/__sim/reports`)).json()) as any[];

  it("takes an event and an envelope with a masked recording, and keeps them for tests", async () => {
    const event = await s.post("/api/1/store/", { event_id: "e1", message: "x", tags: { app: "desktop" } }, { "x-report-key": KEY });
    assert.equal(event.status, 200);
    const replayEvent = JSON.stringify({ type: "replay_event", replay_id: "r", segment_id: 0, error_ids: ["e1"] });
    // The recording's payload holds a line feed; its length (in bytes, "ü" is two) says where it ends.
    const recording = `{"segment_id":0}\n[{"type":2,"timestamp":1,"data":{"t":"**** ü"}}]`;
    const body = [
      JSON.stringify({ event_id: "e1" }),
      JSON.stringify({ type: "replay_event", length: Buffer.byteLength(replayEvent) }),
      replayEvent,
      JSON.stringify({ type: "replay_recording", length: Buffer.byteLength(recording) }),
      recording,
    ].join("\n");
    const envelope = await s.post("/api/1/envelope/", body, { "x-report-key": KEY, "content-type": "application/x-sentry-envelope" });
    assert.equal(envelope.status, 200);
    const got = await reports();
    assert.equal(got.length, 2);
    assert.deepEqual(got[1].items.map((i: any) => i.header.type), ["replay_event", "replay_recording"]);
    assert.equal(got[1].items[1].payload, recording);
  });

  it("refuses a report without a valid key and an envelope it cannot read", async () => {
    assert.equal((await s.post("/api/1/store/", { message: "x" })).status, 401);
    assert.equal((await s.post("/api/1/envelope/", "{}\n{\"type\":\"x\",\"length\":99}\nab", { "x-report-key": KEY })).status, 400);
  });
});
