// The updater's endpoint: /api/app/<route>/<target>/<arch>/<current version>?app=korvanex answers
// the configured release when it is newer than the running version, else 204; packages are
// served beside it.
import type { Hono } from "hono";
import type { Sim } from "../sim.ts";
import { compareVersions } from "../util.ts";

function fillOrigin(value: unknown, origin: string): unknown {
  if (typeof value === "string") return value.split("{origin}").join(origin);
  if (Array.isArray(value)) return value.map((v) => fillOrigin(v, origin));
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fillOrigin(v, origin)]));
  }
  return value;
}

export function registerUpdateRoutes(app: Hono<any>, sim: Sim): void {
  app.get("/api/app/packages/:name", (c) => {
    const content = sim.state.updateRelease.packages[c.req.param("name")];
    if (content === undefined) return c.json({ error: "not_found", message: "Paket bulunamadı" }, 404);
    const bytes = Buffer.from(content, "base64");
    return c.body(bytes, 200, { "content-type": "application/octet-stream", "content-length": String(bytes.length) });
  });

  app.get("/api/app/:route/:target/:arch/:current", (c) => {
    if (c.req.query("app") !== "korvanex") return c.json({ error: "bad_request", message: "`app=korvanex` gerekli" }, 400);
    const manifest = sim.state.updateRelease.manifest;
    const current = c.req.param("current");
    if (!manifest || typeof manifest.version !== "string" || compareVersions(manifest.version, current) <= 0) {
      return c.body(null, 204);
    }
    return c.json(fillOrigin(manifest, new URL(c.req.url).origin) as object);
  });
}
