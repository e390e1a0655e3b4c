import { describe, expect, it } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import { fromBase64, toBase64 } from "@/lib/desktop/http";
import { setApiCredentials } from "@/lib/api/client";
import { readReplyStream, ReplyStreamError, sendChat, STREAM_CUT } from "./chat-stream";

const enc = new TextEncoder();
const PIECES = ["Merhaba ", "Ayşe, ", "çekim ", "**yarın** 🚁 ", "10:00'da."];
const SSE =
  ": keep-alive\n\n" +
  PIECES.map((t) => `event: delta\r\ndata: ${JSON.stringify({ text: t })}\r\n\r\n`).join("") +
  `event: done\ndata: {"conversationId":"ai_1","messageId":"aim_9"}\n\n`;

function streamOf(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(c) {
      chunks.forEach((ch) => c.enqueue(ch));
      c.close();
    },
  });
}

async function read(chunks: Uint8Array[]) {
  const texts: string[] = [];
  try {
    const end = await readReplyStream(streamOf(chunks), (t) => texts.push(t));
    return { texts, end, error: null as unknown };
  } catch (error) {
    return { texts, end: null, error };
  }
}

describe("readReplyStream", () => {
  const bytes = enc.encode(SSE);

  it("gives every piece whole and in order, wherever the bytes are split (even inside a character)", async () => {
    for (let cut = 0; cut <= bytes.length; cut++) {
      const { texts, end, error } = await read([bytes.slice(0, cut), bytes.slice(cut)]);
      expect(error, `split at ${cut}`).toBeNull();
      expect(texts, `split at ${cut}`).toEqual(PIECES);
      expect(end).toEqual({ complete: true, messageId: "aim_9" });
    }
  });

  it("one byte at a time", async () => {
    const { texts, end } = await read(Array.from(bytes, (b) => Uint8Array.of(b)));
    expect(texts.join("")).toBe(PIECES.join(""));
    expect(end?.complete).toBe(true);
  });

  it("a stream cut anywhere before its end fails as cut, having given only whole pieces", async () => {
    const doneAt = SSE.lastIndexOf("event: done");
    const endOfDone = enc.encode(SSE).length; // the blank line that completes "done" is the last byte
    for (const cut of [0, 5, 20, 40, enc.encode(SSE.slice(0, doneAt)).length, endOfDone - 1]) {
      const { texts, error } = await read([bytes.slice(0, cut)]);
      expect(error, `cut at ${cut}`).toBeInstanceOf(ReplyStreamError);
      expect((error as Error).message).toBe(STREAM_CUT);
      expect(PIECES.slice(0, texts.length), `cut at ${cut}`).toEqual(texts);
    }
  });

  it("an error event fails with the server's message", async () => {
    const { texts, error } = await read([enc.encode(`event: delta\ndata: {"text":"Yar"}\n\nevent: error\ndata: {"message":"Model şu an yanıt vermiyor"}\n\n`)]);
    expect(texts).toEqual(["Yar"]);
    expect((error as Error).message).toBe("Model şu an yanıt vermiyor");
  });

  it("stopping cancels the body and ends without an error", async () => {
    let cancelled = false;
    let controller!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        controller = c;
      },
      cancel() {
        cancelled = true;
      },
    });
    const stop = new AbortController();
    const texts: string[] = [];
    const done = readReplyStream(body, (t) => {
      texts.push(t);
      stop.abort();
    }, stop.signal);
    controller.enqueue(enc.encode(`event: delta\ndata: {"text":"İlk"}\n\n`));
    await expect(done).resolves.toEqual({ complete: false });
    expect(texts).toEqual(["İlk"]);
    expect(cancelled).toBe(true);
  });
});

describe("sendChat", () => {
  type Sent = { headers: [string, string][]; body: string; url: string };

  function setup(statuses: number[], refresh: unknown) {
    const sent: Sent[] = [];
    const ipc = installFakeIpc({
      handlers: {
        "host:http.fetch": (args) => {
          const a = args as { url: string; headers: [string, string][]; body: string };
          sent.push({ url: a.url, headers: a.headers, body: new TextDecoder().decode(fromBase64(a.body)) });
          const status = statuses[sent.length - 1] ?? 500;
          return { status, statusText: "", url: a.url, headers: [["content-type", "text/event-stream"]], body: toBase64(enc.encode("x")) };
        },
        refresh_session: () => refresh,
        end_session: () => null,
      },
    });
    return { sent, ipc };
  }

  const call = () => {
    // The session sets the origin and the token it holds; the request reads them when it goes out.
    setApiCredentials("http://127.0.0.1:8787/", "tok-1");
    return sendChat(
      { conversationId: "ai_1", modelId: "gpt-6.1-sol", messages: [{ role: "user", content: "Selam" }] },
      { apiUrl: "http://127.0.0.1:8787/" },
    );
  };
  const header = (s: Sent, name: string) => s.headers.find(([n]) => n.toLowerCase() === name)?.[1];

  it("sends the token, no caching, and the body", async () => {
    const { sent } = setup([200], null);
    const res = await call();
    expect(res.status).toBe(200);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.url).toBe("http://127.0.0.1:8787/api/dashboard/ai/chat");
    expect(header(sent[0]!, "authorization")).toBe("Bearer tok-1");
    expect(header(sent[0]!, "cache-control")).toBe("no-cache, no-store");
    expect(JSON.parse(sent[0]!.body)).toEqual({ conversationId: "ai_1", modelId: "gpt-6.1-sol", messages: [{ role: "user", content: "Selam" }] });
  });

  it.each([
    ["rotated: repeated once with the new token", [401, 200], { outcome: "rotated", token: "tok-2" }, 200, 2, false],
    ["rotated but refused again: no third try", [401, 401], { outcome: "rotated", token: "tok-2" }, 401, 2, false],
    ["session dead: the session ends, the 401 is returned", [401], { outcome: "session-dead" }, 401, 1, true],
    ["transient: the 401 is returned, the session stays", [401], { outcome: "transient" }, 401, 1, false],
    ["a failing refresh counts as transient", [401], "not an outcome", 401, 1, false],
  ])("%s", async (_name, statuses, refresh, status, requests, ended) => {
    const { sent, ipc } = setup(statuses, refresh);
    const res = await call();
    expect(res.status).toBe(status);
    expect(sent).toHaveLength(requests);
    expect(ipc.calls.filter((c) => c.cmd === "refresh_session").map((c) => c.args)).toEqual([{ apiUrl: "http://127.0.0.1:8787/" }]);
    if (requests === 2) expect(header(sent[1]!, "authorization")).toBe("Bearer tok-2");
    expect(ipc.calls.some((c) => c.cmd === "end_session")).toBe(ended);
  });
});
