// Client of the platform's procedure API. Every request goes through the host's HTTP
// capability, behind two links: the upgrade watcher and the 401 refresh-and-retry.
import { eventIterator } from "./event-iterator";
import {
  codeForStatus,
  isProcedureErrorJson,
  ProcedureError,
  procedureErrorFromJson,
} from "./procedure-error";
import { decodeBody, deserialize, encodeBody as encodeJsonBody, serialize, type Segment } from "./wire";
import { endSessionQuietly, refreshSessionSafely } from "../desktop/commands";
import { hostFetch, type HeaderList, type HostRequest } from "../desktop/http";
import { appVersion } from "../desktop/window";
import { currentPlatform, type Platform } from "../platform";
import type { ProcedureDef } from "@contract/procedure";
import type { PlatformProcedures } from "@contract/platform";

export { ProcedureError, isProcedureErrorJson } from "./procedure-error";
export { EventIteratorError } from "./event-iterator";

export interface ClientInfo {
  version: string;
  platform: Platform;
  target: "korvanex";
}

export const CANNOT_PARSE_BODY = "Cannot parse response body, please check the response body and content-type.";
export const INVALID_RPC_RESPONSE = "Invalid RPC response format.";
export const TRANSIENT_REFRESH = "Token refresh failed transiently; original request not retried";

// ---- Module-wide values, one copy per window ----

let clientInfo: ClientInfo | undefined;
let apiOrigin = "";
let apiToken: string | undefined;
const upgradeListeners = new Set<{ fn: () => unknown }>();

/** Read once at load; until it completes no client headers are sent. */
export const clientInfoLoaded: Promise<void> = appVersion().then(
  (version) => {
    if (typeof version === "string" && version !== "") {
      clientInfo = { version, platform: currentPlatform(), target: "korvanex" };
    }
  },
  () => undefined,
);

export const getClientInfo = (): ClientInfo | undefined => clientInfo;

export function setApiCredentials(origin: string, token?: string | null): void {
  apiOrigin = origin;
  apiToken = token ?? undefined;
}

export const getApiToken = (): string => apiToken ?? "";
export const getApiOrigin = (): string => apiOrigin;

/** Called on HTTP 426 (this client is too old). Returns the function that removes it. */
export function addUpgradeListener(fn: () => unknown): () => void {
  const entry = { fn };
  upgradeListeners.add(entry);
  return () => {
    upgradeListeners.delete(entry);
  };
}

// ---- Fetch chain ----

type Send = (request: HostRequest, signal?: AbortSignal) => Promise<Response>;

const withoutAuthorization = (headers: HeaderList): HeaderList =>
  headers.filter(([name]) => name.toLowerCase() !== "authorization");

const authRetry =
  (next: Send): Send =>
  async (request, signal) => {
    const clone: HostRequest = { ...request, headers: request.headers.map(([n, v]) => [n, v]) };
    const first = await next(request, signal);
    if (first.status !== 401) return first;
    const outcome = apiOrigin ? await refreshSessionSafely(apiOrigin) : { outcome: "transient" as const };
    if (outcome.outcome === "session-dead") {
      await endSessionQuietly();
      return first;
    }
    if (outcome.outcome === "transient") throw new TypeError(TRANSIENT_REFRESH);
    // The new token is used directly; the module-wide one follows the host's "session-refreshed".
    const retried = await next(
      { ...clone, headers: [...withoutAuthorization(clone.headers), ["authorization", `Bearer ${outcome.token}`]] },
      signal,
    );
    if (retried.status === 401) await endSessionQuietly();
    return retried;
  };

const upgradeWatcher =
  (next: Send): Send =>
  async (request, signal) => {
    const response = await next(request, signal);
    if (response.status === 426) {
      for (const { fn } of Array.from(upgradeListeners)) {
        try {
          // Not awaited: the call fails now, whatever the update check does.
          Promise.resolve(fn()).catch(() => undefined);
        } catch {
          // one broken listener must not keep the others from hearing about the upgrade
        }
      }
    }
    return response;
  };

const send: Send = upgradeWatcher(authRetry(hostFetch));

// ---- Encoding ----

export interface ProcedureCallOptions {
  signal?: AbortSignal;
}

function procedureUrl(origin: string, path: readonly string[]): string {
  const base = `${origin.replace(/\/+$/, "")}/api/rpc`.replace(/\/+$/, "");
  return `${base}/${path.map(encodeURIComponent).join("/")}`;
}

async function encodeBody(input: unknown): Promise<{ body: Uint8Array; contentType: string }> {
  const { json, meta, maps, blobs } = serialize(input);
  if (blobs.length === 0) {
    return { body: new TextEncoder().encode(JSON.stringify(encodeJsonBody(input))), contentType: "application/json" };
  }
  const form = new FormData();
  form.append("data", JSON.stringify({ json, meta, maps }));
  blobs.forEach((blob, i) => form.append(String(i), blob));
  const encoded = new Response(form);
  return {
    body: new Uint8Array(await encoded.arrayBuffer()),
    contentType: encoded.headers.get("content-type") ?? "multipart/form-data",
  };
}

function fileName(disposition: string | null): string {
  if (!disposition) return "blob";
  const star = /filename\*\s*=\s*(?:UTF-8'[^']*')?([^;]+)/i.exec(disposition);
  if (star) {
    try {
      return decodeURIComponent(star[1]!.trim().replace(/^"|"$/g, ""));
    } catch {
      // fall through to the plain form
    }
  }
  const plain = /filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(disposition);
  return plain ? (plain[2] ?? plain[1]!.trim()) : "blob";
}

type Decoded =
  | { kind: "json"; value: unknown }
  | { kind: "form"; value: FormData }
  | { kind: "other"; value: unknown };

async function readBody(response: Response): Promise<Decoded> {
  const type = (response.headers.get("content-type") ?? "").toLowerCase();
  const disposition = response.headers.get("content-disposition");
  try {
    if (disposition === null) {
      if (type === "" || type.startsWith("application/json")) {
        const text = await response.text();
        return { kind: "json", value: text === "" ? undefined : JSON.parse(text) };
      }
      if (type.startsWith("multipart/form-data")) return { kind: "form", value: await response.formData() };
      if (type.startsWith("application/x-www-form-urlencoded")) {
        return { kind: "other", value: new URLSearchParams(await response.text()) };
      }
      if (type.startsWith("text/event-stream")) return { kind: "other", value: eventIterator(response.body) };
      if (type.startsWith("text/plain")) return { kind: "other", value: await response.text() };
    }
    const blob = await response.blob();
    return { kind: "other", value: new File([blob], fileName(disposition), { type: blob.type }) };
  } catch (cause) {
    throw new Error(CANNOT_PARSE_BODY, { cause });
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Turns a `{json, meta}` body (or its multipart form) back into the value; throws when it does not fit. */
function decodeWire(decoded: Decoded): unknown {
  if (decoded.kind === "other") return decoded.value;
  if (decoded.kind === "form") {
    const data = decoded.value.get("data");
    if (typeof data !== "string") throw new Error("no data part");
    const parsed: unknown = JSON.parse(data);
    if (!isObject(parsed)) throw new Error("no json");
    const holder: Record<string, unknown> = { v: parsed.json };
    const maps = Array.isArray(parsed.maps) ? (parsed.maps as Segment[][]) : [];
    maps.forEach((path, i) => {
      const value = decoded.value.get(String(i));
      if (value === null) throw new Error("missing part");
      const full: Segment[] = ["v", ...path];
      let parent = holder as Record<string | number, unknown>;
      for (const seg of full.slice(0, -1)) {
        const next = parent[seg];
        if (!isObject(next) && !Array.isArray(next)) throw new Error("bad map path");
        parent = next as Record<string | number, unknown>;
      }
      parent[full[full.length - 1]!] = value;
    });
    return deserialize(holder.v, parsed.meta);
  }
  if (decoded.value === undefined) return undefined;
  return decodeBody(decoded.value);
}

export async function callProcedure(
  path: readonly string[],
  input?: unknown,
  options: ProcedureCallOptions = {},
): Promise<unknown> {
  const headers: HeaderList = [];
  if (apiToken) headers.push(["authorization", `Bearer ${apiToken}`]);
  if (clientInfo) {
    headers.push(["x-app-version", clientInfo.version]);
    headers.push(["x-app-platform", clientInfo.platform]);
    headers.push(["x-app-target", clientInfo.target]);
  }
  const { body, contentType } = await encodeBody(input);
  headers.push(["content-type", contentType]);

  const response = await send({ method: "POST", url: procedureUrl(apiOrigin, path), headers, body }, options.signal);
  const decoded = await readBody(response);

  if (response.status >= 200 && response.status <= 399) {
    try {
      return decodeWire(decoded);
    } catch (cause) {
      throw new Error(INVALID_RPC_RESPONSE, { cause });
    }
  }

  let errorBody: unknown = decoded.value;
  if (decoded.kind !== "other") {
    try {
      errorBody = decodeWire(decoded);
    } catch {
      // not our wire format: judge the body as it is
    }
  }
  if (isProcedureErrorJson(errorBody)) throw procedureErrorFromJson(errorBody);
  throw new ProcedureError(codeForStatus(response.status), {
    status: response.status,
    data: { status: response.status, headers: Object.fromEntries(response.headers.entries()), body: errorBody },
  });
}

// ---- The client object: apiClient.profile.me(input) posts to /api/rpc/profile/me ----
// Typed by the platform's procedures as the contract shared with the stand-in defines them.

export type { ProcedureDef } from "@contract/procedure";
export type { PlatformProcedures } from "@contract/platform";

export type RouterClient<R> = {
  readonly [K in keyof R]: R[K] extends ProcedureDef<infer I, infer O>
    ? undefined extends I
      ? (input?: I, options?: ProcedureCallOptions) => Promise<O>
      : (input: I, options?: ProcedureCallOptions) => Promise<O>
    : RouterClient<R[K]>;
};

function procedureProxy(path: readonly string[]): unknown {
  const call = (input?: unknown, options?: ProcedureCallOptions) => callProcedure(path, input, options);
  return new Proxy(call, {
    get(_target, key) {
      // Not a thenable: awaiting the client or a branch of it must not call anything.
      if (typeof key !== "string" || key === "then") return undefined;
      return procedureProxy([...path, key]);
    },
  });
}

/** A client for a router type of the caller's choosing (every path works at run time). */
export const createRouterClient = <R>(): RouterClient<R> => procedureProxy([]) as RouterClient<R>;

export const apiClient: RouterClient<PlatformProcedures> = createRouterClient<PlatformProcedures>();
