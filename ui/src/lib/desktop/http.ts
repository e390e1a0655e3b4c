// HTTP through the host's capability: the web view itself may only reach our own assets.
import { BRIDGE_MISSING, hostBridge, invokeHost } from "./ipc";

export type HeaderList = [string, string][];

export interface HostRequest {
  method: string;
  url: string;
  headers: HeaderList;
  body: Uint8Array | null;
}

/** The head of a response as the host answers it; the body follows as events. */
interface HostAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderList;
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  // Chunked so that large bodies do not overflow the argument list of fromCharCode.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("This operation was aborted", "AbortError");
}

function isAnswer(v: unknown): v is HostAnswer {
  if (typeof v !== "object" || v === null) return false;
  const a = v as Record<string, unknown>;
  return (
    typeof a.status === "number" &&
    Number.isInteger(a.status) &&
    a.status >= 200 &&
    a.status <= 599 &&
    Array.isArray(a.headers)
  );
}

/** Event that carries the body of the streamed request `rid` to the window that sent it. */
export function bodyEventName(rid: string): string {
  return `http-body://${rid}`;
}

type BodyEvent = { kind: "chunk"; data: string } | { kind: "end" } | { kind: "error"; message: string };

/**
 * The host sends a streamed body at most a window (1 MiB) ahead of what the page has acknowledged.
 * The page acknowledges in steps of this size, and only while its own queue has room (up to
 * QUEUED_BYTES), so a reader that stops reading stops the transfer. The step must stay below the
 * host's window, or the transfer would wait for an acknowledgement that never comes.
 */
export const READ_STEP = 256 * 1024;
export const QUEUED_BYTES = 1024 * 1024;

let nextRid = 1;
// Unique within this window, which is all the host needs (requests are kept per window).
const newRid = () => `${Date.now().toString(36)}-${nextRid++}`;

const transportError = (error: unknown) => new TypeError(typeof error === "string" ? error : String(error));

/**
 * Sends a request through the host. The response's body is a stream fed by the host as the
 * pieces arrive; cancelling the stream or aborting `signal` cancels the host's request.
 * Failures to reach the server surface as a TypeError, the same kind of error the browser's own
 * fetch gives, so error texts treat them alike.
 */
export async function hostFetch(request: HostRequest, signal?: AbortSignal): Promise<Response> {
  if (signal?.aborted) throw abortError(signal);
  const bridge = hostBridge();
  if (!bridge) throw new TypeError(BRIDGE_MISSING);
  const rid = newRid();

  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let settled = false; // the body ended, failed or was cancelled
  let unlisten: (() => void) | null = null;
  let rejectHead: ((e: unknown) => void) | null = null;
  const stop = () => {
    settled = true;
    unlisten?.();
    unlisten = null;
    signal?.removeEventListener("abort", onAbort);
  };
  const cancelHost = () => void invokeHost("http.fetch_cancel", { rid }).catch(() => undefined);
  let unacknowledged = 0; // bytes queued here that the host has not been told about
  const acknowledge = () => {
    if (settled || unacknowledged < READ_STEP) return;
    const bytes = unacknowledged;
    unacknowledged = 0;
    void invokeHost("http.fetch_read_body", { rid, bytes }).catch(() => undefined);
  };
  const onAbort = () => {
    const reason = abortError(signal!);
    if (!settled) {
      stop();
      cancelHost();
      controller.error(reason);
    }
    rejectHead?.(reason);
  };
  const body = new ReadableStream<Uint8Array>(
    {
      start(c) {
        controller = c;
      },
      // The reader has made room: the host may go on.
      pull() {
        acknowledge();
      },
      cancel() {
        if (settled) return;
        stop();
        cancelHost();
      },
    },
    { highWaterMark: QUEUED_BYTES, size: (piece) => piece.byteLength },
  );
  const onEvent = (payload: unknown) => {
    if (settled || typeof payload !== "object" || payload === null) return;
    const event = payload as BodyEvent;
    if (event.kind === "chunk" && typeof event.data === "string") {
      const piece = fromBase64(event.data);
      controller.enqueue(piece);
      unacknowledged += piece.byteLength;
      if ((controller.desiredSize ?? 0) > 0) acknowledge();
    } else if (event.kind === "end") {
      stop();
      controller.close();
    } else if (event.kind === "error") {
      stop();
      controller.error(transportError(event.message));
    }
  };

  // Listening comes first: body pieces may follow the head's answer at once.
  const off = await bridge.listen(bodyEventName(rid), onEvent);
  if (signal?.aborted) {
    off();
    throw abortError(signal);
  }
  unlisten = off;
  signal?.addEventListener("abort", onAbort, { once: true });

  let answer: unknown;
  try {
    answer = await new Promise<unknown>((resolve, reject) => {
      rejectHead = reject;
      invokeHost<unknown>("http.fetch_send", {
        rid,
        method: request.method,
        url: request.url,
        headers: request.headers,
        body: request.body === null ? null : toBase64(request.body),
      }).then(resolve, (error: unknown) => reject(transportError(error)));
    });
  } catch (error) {
    // The host has ended the request (or the abort above cancelled it).
    if (!settled) stop();
    throw error;
  }
  rejectHead = null;
  if (!isAnswer(answer)) {
    if (!settled) {
      stop();
      cancelHost();
    }
    throw new TypeError("Sunucudan geçersiz bir yanıt alındı");
  }
  const stream = NULL_BODY_STATUS.has(answer.status) || request.method === "HEAD" ? null : body;
  const headers = answer.headers.filter(
    (h): h is [string, string] => Array.isArray(h) && h.length === 2 && typeof h[0] === "string" && typeof h[1] === "string",
  );
  let response: Response;
  try {
    response = new Response(stream, { status: answer.status, statusText: answer.statusText ?? "", headers });
  } catch {
    // A reason phrase or header the browser's Response refuses must not lose the answer.
    response = new Response(stream, {
      status: answer.status,
      headers: headers.filter(([n, v]) => /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/.test(n) && !/[\r\n\0]/.test(v)),
    });
  }
  Object.defineProperty(response, "url", { value: typeof answer.url === "string" ? answer.url : request.url });
  return response;
}
