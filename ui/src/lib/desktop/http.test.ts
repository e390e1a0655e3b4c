import { describe, expect, it } from "vitest";
import { installFakeIpc, type FakeIpc } from "@/test/fake-ipc";
import { QUEUED_BYTES, READ_STEP, bodyEventName, hostFetch, toBase64, type HostRequest } from "./http";

const text = (s: string) => new TextEncoder().encode(s);
const chunk = (s: string) => ({ kind: "chunk", data: toBase64(text(s)) });
const request = (over: Partial<HostRequest> = {}): HostRequest => ({
  method: "POST",
  url: "https://app.example.com/api/dashboard/ai/chat",
  headers: [["content-type", "application/json"]],
  body: text("{}"),
  ...over,
});
const head = (status = 200) => ({ status, statusText: "OK", url: "https://app.example.com/x", headers: [["content-type", "text/plain"]] });

/** A host whose streamed fetch answers `answer` and records the request id it was given. */
function host(answer: (rid: string) => unknown = () => head()) {
  const rids: string[] = [];
  const ipc = installFakeIpc({
    handlers: {
      "host:http.fetch_send": (args) => {
        const rid = String(args?.rid);
        rids.push(rid);
        return answer(rid);
      },
      "host:http.fetch_cancel": () => null,
    },
  });
  const send = (payload: unknown) => ipc.deliver(bodyEventName(rids[0]!), payload);
  const cancels = () => ipc.calls.filter((c) => c.cmd === "host:http.fetch_cancel").map((c) => c.args?.rid);
  return { ipc, rids, send, cancels };
}

const listening = (ipc: FakeIpc, rid: string) => ipc.listenerCount(bodyEventName(rid));
const decode = (v: Uint8Array | undefined) => new TextDecoder().decode(v);

describe("hostFetch streams the host's answer", () => {
  it("sends the request with a request id and yields pieces in order as they arrive", async () => {
    const { ipc, rids, send } = host((rid) => {
      // A piece that overtakes the head's answer is kept, not lost.
      ipc.deliver(bodyEventName(rid), chunk("a"));
      return head();
    });
    const response = await hostFetch(request());
    expect(ipc.calls[0]?.args).toStrictEqual({
      rid: rids[0]!,
      method: "POST",
      url: "https://app.example.com/api/dashboard/ai/chat",
      headers: [["content-type", "application/json"]],
      body: "e30=",
    });
    expect([response.status, response.headers.get("content-type"), response.url]).toStrictEqual([
      200,
      "text/plain",
      "https://app.example.com/x",
    ]);
    const reader = response.body!.getReader();
    expect(decode((await reader.read()).value)).toBe("a");
    send(chunk("b"));
    // The second piece is readable before the host has ended the body.
    expect(decode((await reader.read()).value)).toBe("b");
    send(chunk("c"));
    send({ kind: "end" });
    expect(decode((await reader.read()).value)).toBe("c");
    expect((await reader.read()).done).toBe(true);
    expect(listening(ipc, rids[0]!)).toBe(0);
  });

  it("acknowledges pieces only while it has room for them, so the host waits for a reader that stops", async () => {
    const { ipc, rids, send } = host();
    ipc.handlers["host:http.fetch_read_body"] = () => null;
    const acknowledged = () =>
      ipc.calls.filter((c) => c.cmd === "host:http.fetch_read_body").reduce((n, c) => {
        expect(c.args?.rid).toBe(rids[0]);
        return n + Number(c.args?.bytes);
      }, 0);
    const response = await hostFetch(request());
    const piece = { kind: "chunk", data: toBase64(new Uint8Array(READ_STEP).fill(7)) };
    for (let i = 0; i < 8; i++) send(piece);
    // Nobody reads: what the page took in beyond its queue is never acknowledged.
    expect(acknowledged()).toBeGreaterThan(0);
    expect(acknowledged()).toBeLessThan(QUEUED_BYTES);
    await response.body!.cancel();
  });

  it("reading makes room, and the host hears of it", async () => {
    const { ipc, send } = host();
    ipc.handlers["host:http.fetch_read_body"] = () => null;
    const acknowledged = () =>
      ipc.calls.filter((c) => c.cmd === "host:http.fetch_read_body").reduce((n, c) => n + Number(c.args?.bytes), 0);
    const response = await hostFetch(request());
    const piece = { kind: "chunk", data: toBase64(new Uint8Array(READ_STEP).fill(7)) };
    for (let i = 0; i < 8; i++) send(piece);
    const before = acknowledged();
    const reader = response.body!.getReader();
    for (let i = 0; i < 8; i++) await reader.read();
    await Promise.resolve();
    expect(acknowledged()).toBe(8 * READ_STEP);
    expect(before).toBeLessThan(8 * READ_STEP);
  });

  it("cancelling the body cancels the host's request and stops listening", async () => {
    const { ipc, rids, send, cancels } = host();
    const response = await hostFetch(request());
    send(chunk("first"));
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(cancels()).toStrictEqual([rids[0]!]);
    expect(listening(ipc, rids[0]!)).toBe(0);
  });

  it("an abort before the head rejects and cancels; after it, the read fails", async () => {
    const before = host(() => new Promise(() => undefined));
    const early = new AbortController();
    const pending = hostFetch(request(), early.signal);
    await Promise.resolve();
    await Promise.resolve();
    early.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(before.cancels()).toStrictEqual([before.rids[0]!]);
    expect(listening(before.ipc, before.rids[0]!)).toBe(0);

    const after = host();
    const late = new AbortController();
    const response = await hostFetch(request(), late.signal);
    const reader = response.body!.getReader();
    after.send(chunk("x"));
    await reader.read();
    late.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: "AbortError" });
    expect(after.cancels()).toStrictEqual([after.rids[0]!]);
  });

  it("host failures are transport errors, before and during the body", async () => {
    const refused = host(() => {
      throw "url not allowed on the configured scope: https://evil.example/";
    });
    await expect(hostFetch(request())).rejects.toThrow(new TypeError("url not allowed on the configured scope: https://evil.example/"));
    expect(listening(refused.ipc, refused.rids[0]!)).toBe(0);

    const broken = host();
    const response = await hostFetch(request());
    broken.send(chunk("part"));
    broken.send({ kind: "error", message: "error sending request for url (x): Connection reset" });
    await expect(response.text()).rejects.toThrow(new TypeError("error sending request for url (x): Connection reset"));
    expect(broken.cancels()).toStrictEqual([]);
  });

  it("a status without body gives a null body", async () => {
    const { send } = host(() => head(204));
    const response = await hostFetch(request({ method: "DELETE", body: null }));
    send({ kind: "end" });
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
  });
});
