// Requests outside the procedure API that still act as the signed-in user (the assistant's
// streamed answers). Same 401 rule as procedure calls: one refresh, one retry.
import { getApiOrigin, getApiToken } from "./client";
import { endSessionQuietly, refreshSessionSafely } from "../desktop/commands";
import { hostFetch, type HeaderList } from "../desktop/http";

export interface StreamRequest {
  method?: string;
  /** Extra headers; authorization and cache-control are set here. */
  headers?: HeaderList;
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
}

const OWN_HEADERS = new Set(["authorization", "cache-control"]);

export async function authorizedStreamFetch(url: string, request: StreamRequest = {}): Promise<Response> {
  const body = typeof request.body === "string" ? new TextEncoder().encode(request.body) : (request.body ?? null);
  const base = (request.headers ?? []).filter(([name]) => !OWN_HEADERS.has(name.toLowerCase()));
  const send = (token: string) =>
    hostFetch(
      {
        method: request.method ?? "POST",
        url,
        headers: [...base, ["authorization", `Bearer ${token}`], ["cache-control", "no-cache, no-store"]],
        body,
      },
      request.signal,
    );

  const first = await send(getApiToken());
  if (first.status !== 401) return first;
  const outcome = await refreshSessionSafely(getApiOrigin());
  if (outcome.outcome === "rotated") {
    await first.body?.cancel().catch(() => undefined);
    return send(outcome.token);
  }
  if (outcome.outcome === "session-dead") await endSessionQuietly();
  return first;
}
