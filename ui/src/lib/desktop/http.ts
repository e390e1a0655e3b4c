// HTTP through the host's capability: the web view itself may only reach our own assets.
import { invokeHost } from "./ipc";

export type HeaderList = [string, string][];

export interface HostRequest {
  method: string;
  url: string;
  headers: HeaderList;
  body: Uint8Array | null;
}

interface HostAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderList;
  body: string;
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
    Array.isArray(a.headers) &&
    (typeof a.body === "string" || a.body === null || a.body === undefined)
  );
}

/**
 * Sends a request through the host. Failures to reach the server surface as a TypeError, the
 * same kind of error the browser's own fetch gives, so error texts treat them alike.
 */
export async function hostFetch(request: HostRequest, signal?: AbortSignal): Promise<Response> {
  if (signal?.aborted) throw abortError(signal);
  const pending = invokeHost<unknown>("http.fetch", {
    method: request.method,
    url: request.url,
    headers: request.headers,
    body: request.body === null ? null : toBase64(request.body),
  }).then(
    (answer) => {
      if (!isAnswer(answer)) throw new TypeError("Sunucudan geçersiz bir yanıt alındı");
      const body = NULL_BODY_STATUS.has(answer.status) || !answer.body ? null : fromBase64(answer.body);
      const headers = answer.headers.filter(
        (h): h is [string, string] => Array.isArray(h) && h.length === 2 && typeof h[0] === "string" && typeof h[1] === "string",
      );
      let response: Response;
      try {
        response = new Response(body as BodyInit | null, { status: answer.status, statusText: answer.statusText ?? "", headers });
      } catch {
        // A reason phrase or header the browser's Response refuses must not lose the answer.
        response = new Response(body as BodyInit | null, {
          status: answer.status,
          headers: headers.filter(([n, v]) => /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/.test(n) && !/[\r\n\0]/.test(v)),
        });
      }
      Object.defineProperty(response, "url", { value: typeof answer.url === "string" ? answer.url : request.url });
      return response;
    },
    (error: unknown) => {
      throw new TypeError(typeof error === "string" ? error : String(error));
    },
  );
  if (!signal) return pending;
  // The host call cannot be withdrawn; an aborted caller just stops waiting for it.
  return new Promise<Response>((resolve, reject) => {
    const onAbort = () => reject(abortError(signal));
    signal.addEventListener("abort", onAbort, { once: true });
    pending.then(
      (r) => {
        signal.removeEventListener("abort", onAbort);
        resolve(r);
      },
      (e: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(e);
      },
    );
  });
}
