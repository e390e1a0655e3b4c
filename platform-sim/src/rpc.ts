// The procedure API: POST /api/rpc/<dotted path as segments>, `{json, meta}` in and out.
import type { Context } from "hono";
import { decodeBody, encodeBody, ProcedureError } from "./codec.ts";
import type { Sim } from "./sim.ts";
import type { OutputOf, ProcedureAt, ProcedurePath } from "../../contract/procedure.ts";
import type { PlatformProcedures } from "../../contract/platform.ts";
import type { State, User } from "./types.ts";
import { compareVersions } from "./util.ts";

export interface Ctx {
  sim: Sim;
  state: State;
  user: User;
  now: Date;
}

export interface Procedure<Output = unknown> {
  /** The input is outside data: handlers check it themselves. The answer is what the contract says. */
  handler: (input: unknown, ctx: Ctx) => Output | Promise<Output>;
  /** Answered without a signed-in user (the update check runs signed out too). */
  public?: boolean;
  /** Answered even below the minimum version: an old client must still learn that it must update. */
  anyVersion?: boolean;
  /** Changes state: saved to the data file afterwards. */
  mutates?: boolean;
}

export type ProcedureName = ProcedurePath<PlatformProcedures>;

/** Handlers by dotted path, each answering the output the shared contract gives that procedure. */
export type Registry = {
  [P in ProcedureName]?: Procedure<OutputOf<ProcedureAt<PlatformProcedures, P>>>;
};

const json = (c: Context, status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

const errorResponse = (c: Context, error: ProcedureError) => json(c, error.status, encodeBody(error.toJSON()));

/** Whether this client is too old to be served; requests without a version are let through. */
export function tooOld(sim: Sim, version: string | undefined): boolean {
  return !!sim.config.minAppVersion && !!version && compareVersions(version, sim.config.minAppVersion) < 0;
}

export function upgradeRequired(c: Context, sim: Sim): Response {
  return json(c, 426, {
    error: "upgrade_required",
    message: `Uygulama sürümünüz artık desteklenmiyor; en az ${sim.config.minAppVersion} gerekli.`,
    minVersion: sim.config.minAppVersion,
  });
}

export async function handleRpc(c: Context<any>, sim: Sim, procedures: Registry): Promise<Response> {
  // Looked up by the path the request names, which may be any text.
  const registry = procedures as Record<string, Procedure | undefined>;
  const rest = c.req.path.replace(/^\/api\/rpc\/?/, "");
  let path: string;
  try {
    path = rest.split("/").filter((s) => s !== "").map(decodeURIComponent).join(".");
  } catch {
    return errorResponse(c, new ProcedureError("BAD_REQUEST", { message: "Geçersiz prosedür yolu" }));
  }

  const fault = sim.takeFault(path);
  if (fault) {
    if (fault.error) return json(c, fault.error.status, encodeBody(fault.error));
    return new Response(fault.body ?? "", { status: fault.status ?? 500, headers: { "content-type": "application/json" } });
  }

  if (c.req.method !== "POST") {
    return errorResponse(c, new ProcedureError("METHOD_NOT_SUPPORTED", { message: "Prosedürler POST ile çağrılır" }));
  }
  if (tooOld(sim, c.req.header("x-app-version")) && !registry[path]?.anyVersion) return upgradeRequired(c, sim);

  const procedure = registry[path];
  if (!procedure) return errorResponse(c, new ProcedureError("NOT_FOUND", { message: `Bilinmeyen prosedür: ${path}` }));

  let user: User | undefined;
  if (!procedure.public || c.req.header("authorization")) {
    const auth = sim.auth.authenticate(c.req.header("authorization"));
    if (!auth.ok) {
      if (!procedure.public) {
        const message = auth.reason === "expired" ? "Oturum süresi doldu" : "Oturum açmanız gerekiyor";
        return errorResponse(c, new ProcedureError("UNAUTHORIZED", { message }));
      }
    } else {
      user = sim.user(auth.userId);
      if (!user) return errorResponse(c, new ProcedureError("UNAUTHORIZED", { message: "Kullanıcı bulunamadı" }));
    }
  }

  const type = (c.req.header("content-type") ?? "application/json").toLowerCase();
  if (!type.startsWith("application/json")) {
    return errorResponse(c, new ProcedureError("UNSUPPORTED_MEDIA_TYPE", { message: "Gövde application/json olmalı" }));
  }
  let input: unknown;
  try {
    input = decodeBody(await c.req.text());
  } catch (e) {
    return errorResponse(c, new ProcedureError("BAD_REQUEST", { message: `Geçersiz gövde: ${(e as Error).message}` }));
  }

  try {
    const output = await procedure.handler(input, { sim, state: sim.state, user: user!, now: new Date() });
    if (procedure.mutates) sim.changed();
    return json(c, 200, encodeBody(output));
  } catch (e) {
    if (e instanceof ProcedureError) return errorResponse(c, e);
    console.error(`platform-sim: ${path} failed:`, e);
    return errorResponse(c, new ProcedureError("INTERNAL_SERVER_ERROR", { message: "Sunucu hatası" }));
  }
}
