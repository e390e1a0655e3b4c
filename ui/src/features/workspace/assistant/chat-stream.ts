// The assistant's reply stream: an authorised POST through the host's HTTP capability, answered
// as server-sent events ("delta" pieces of text, then "done", or "error").
import { getClientInfo } from "@/lib/api/client";
import { parseEvents } from "@/lib/api/event-iterator";
import type { HeaderList } from "@/lib/desktop/http";
import { authorizedStreamFetch } from "@/lib/api/authorized-stream-fetch";

export const CHAT_PATH = "/api/dashboard/ai/chat";

export interface ChatMessage {
  role: "user" | "assistant" | "system";
  content: string;
}

export interface ChatRequest {
  conversationId: string;
  modelId: string;
  messages: ChatMessage[];
}

export interface ChatSendOptions {
  /** The API origin. */
  apiUrl: string;
  signal?: AbortSignal;
}

/**
 * Sends one chat turn through the session's authorised stream request (the session's token,
 * no caching, the refresh-and-retry on 401) and answers the streamed response as it begins.
 */
export function sendChat(request: ChatRequest, options: ChatSendOptions): Promise<Response> {
  const headers: HeaderList = [
    ["content-type", "application/json"],
    ["accept", "text/event-stream"],
  ];
  const info = getClientInfo();
  if (info) headers.push(["x-app-version", info.version], ["x-app-platform", info.platform], ["x-app-target", info.target]);
  return authorizedStreamFetch(`${options.apiUrl.replace(/\/+$/, "")}${CHAT_PATH}`, {
    method: "POST",
    headers,
    body: JSON.stringify(request),
    ...(options.signal ? { signal: options.signal } : {}),
  });
}

export class ReplyStreamError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ReplyStreamError";
  }
}

export const STREAM_CUT = "Yanıt yarıda kesildi. Lütfen tekrar deneyin.";

export interface ReplyEnd {
  /** The stream said it was finished ("done"). */
  complete: boolean;
  messageId?: string;
}

const decodeJson = (data: string | undefined): Record<string, unknown> => {
  try {
    const v: unknown = data ? JSON.parse(data) : {};
    return typeof v === "object" && v !== null ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
};

/**
 * Reads a reply stream, handing each text piece to `onText` as soon as its event is complete;
 * pieces may be split anywhere, even inside a character. Resolves at "done"; fails with the
 * server's message at "error", and with STREAM_CUT when the stream ends before "done".
 * Aborting `signal` cancels the body and resolves with `complete: false`.
 */
export async function readReplyStream(
  body: ReadableStream<Uint8Array> | null,
  onText: (text: string) => void,
  signal?: AbortSignal,
): Promise<ReplyEnd> {
  if (!body) throw new ReplyStreamError(STREAM_CUT);
  const reader = body.getReader();
  const onAbort = () => void reader.cancel().catch(() => undefined);
  signal?.addEventListener("abort", onAbort, { once: true });
  const decoder = new TextDecoder();
  let buffer = "";
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (error) {
        if (signal?.aborted) return { complete: false };
        throw error;
      }
      if (signal?.aborted) return { complete: false };
      buffer += chunk.done ? decoder.decode() : decoder.decode(chunk.value, { stream: true });
      // A final lone CR is a line end once nothing can follow it.
      const { events, rest } = parseEvents(chunk.done && buffer.endsWith("\r") ? `${buffer}\n` : buffer);
      buffer = rest;
      for (const event of events) {
        const data = decodeJson(event.data);
        if (event.event === "delta" || event.event === undefined || event.event === "message") {
          if (typeof data.text === "string" && data.text !== "") onText(data.text);
        } else if (event.event === "done") {
          await reader.cancel().catch(() => undefined);
          return { complete: true, ...(typeof data.messageId === "string" ? { messageId: data.messageId } : {}) };
        } else if (event.event === "error") {
          throw new ReplyStreamError(typeof data.message === "string" && data.message ? data.message : STREAM_CUT);
        }
      }
      if (chunk.done) {
        if (signal?.aborted) return { complete: false };
        throw new ReplyStreamError(STREAM_CUT);
      }
    }
  } finally {
    signal?.removeEventListener("abort", onAbort);
    try {
      reader.releaseLock();
    } catch {
      // a cancelled read still pending; nothing to release
    }
  }
}
