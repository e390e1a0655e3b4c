import type { Hono } from "hono";
import type { Sim } from "../sim.ts";

export function registerChatRoutes(_app: Hono<any>, _sim: Sim): void {}
