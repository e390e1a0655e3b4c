// Routes of the stand-in: the public platform routes, and the control surface under /__sim.
import { Hono } from "hono";
import type { HttpBindings } from "@hono/node-server";
import { registerControlRoutes } from "./control.ts";
import { handleRpc, type Registry } from "./rpc.ts";
import { registerAuthRoutes } from "./routes/auth.ts";
import { registerChatRoutes } from "./routes/chat.ts";
import { registerReportRoutes } from "./routes/reports.ts";
import { registerUpdateRoutes } from "./routes/updates.ts";
import type { Sim } from "./sim.ts";
import { procedures as aiChat } from "./procedures/aiChat.ts";
import { procedures as appUpdate } from "./procedures/appUpdate.ts";
import { procedures as feedback } from "./procedures/feedback.ts";
import { procedures as knowledgeBase } from "./procedures/knowledgeBase.ts";
import { procedures as notifications } from "./procedures/notifications.ts";
import { procedures as profile } from "./procedures/profile.ts";
import { procedures as tasks } from "./procedures/tasks.ts";
import { procedures as weather } from "./procedures/weather.ts";
import { procedures as whatsapp } from "./procedures/whatsapp.ts";
import { procedures as workHours } from "./procedures/workHours.ts";

export const registry: Registry = {
  ...profile, ...tasks, ...notifications, ...workHours, ...weather,
  ...aiChat, ...whatsapp, ...knowledgeBase, ...feedback, ...appUpdate,
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function createApp(sim: Sim): Hono<{ Bindings: HttpBindings }> {
  const app = new Hono<{ Bindings: HttpBindings }>();

  registerControlRoutes(app, sim, registry);

  // Faults armed by tests apply to the public routes only, never to the control surface.
  app.use("*", async (c, next) => {
    if (c.req.path.startsWith("/__sim")) return next();
    if (sim.offline) {
      // Like a server that went away: the connection closes without an answer.
      c.env?.incoming?.socket.destroy();
      return new Response(null, { status: 503 });
    }
    const rpc = c.req.path.startsWith("/api/rpc/");
    const key = rpc ? c.req.path.slice("/api/rpc/".length).split("/").join(".") : c.req.path;
    const ms = sim.delayFor(key);
    if (ms > 0) await sleep(ms);
    // Procedures take their armed faults themselves (they answer in the wire format).
    const fault = rpc ? null : sim.takeFault(key);
    if (fault) {
      const body = fault.error ? JSON.stringify(fault.error) : (fault.body ?? "");
      return new Response(body, { status: fault.error?.status ?? fault.status ?? 500, headers: { "content-type": "application/json" } });
    }
    return next();
  });

  registerAuthRoutes(app, sim);
  app.all("/api/rpc/*", (c) => handleRpc(c, sim, registry));
  registerChatRoutes(app, sim);
  registerUpdateRoutes(app, sim);
  registerReportRoutes(app, sim);

  app.notFound((c) => c.json({ error: "not_found", message: "Bulunamadı" }, 404));
  app.onError((err, c) => {
    console.error("platform-sim: unexpected failure:", err);
    return c.json({ error: "internal", message: "Sunucu hatası" }, 500);
  });
  return app;
}
