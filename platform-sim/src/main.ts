// Starts the stand-in: tsx src/main.ts [--port N] [--host H] [--data FILE] [--access-ttl S] [--min-version V]
import { serve } from "@hono/node-server";
import { createApp } from "./app.ts";
import { Sim } from "./sim.ts";

function parseArgs(argv: string[]) {
  const out: Record<string, string> = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i]!;
    if (!a.startsWith("--")) throw new Error(`unexpected argument: ${a}`);
    const [key, inline] = a.slice(2).split("=", 2) as [string, string | undefined];
    const value = inline ?? argv[++i];
    if (value === undefined) throw new Error(`--${key} needs a value`);
    out[key] = value;
  }
  return out;
}

const usage = "usage: tsx src/main.ts [--port 47831] [--host 127.0.0.1] [--data FILE] [--access-ttl SECONDS] [--min-version X.Y.Z]";

let args: Record<string, string>;
try {
  args = parseArgs(process.argv.slice(2));
  for (const k of Object.keys(args)) if (!["port", "host", "data", "access-ttl", "min-version"].includes(k)) throw new Error(`unknown option --${k}`);
} catch (e) {
  console.error(`${(e as Error).message}\n${usage}`);
  process.exit(2);
}

const port = Number(args.port ?? process.env.PLATFORM_SIM_PORT ?? 47831);
const host = args.host ?? "127.0.0.1";
const ttl = args["access-ttl"] !== undefined ? Number(args["access-ttl"]) : undefined;
if (!Number.isInteger(port) || port < 0 || port > 65535 || (ttl !== undefined && !(ttl > 0))) {
  console.error(usage);
  process.exit(2);
}

let sim: Sim;
try {
  sim = new Sim({ ...(ttl ? { accessTtlSeconds: ttl } : {}), ...(args["min-version"] ? { minAppVersion: args["min-version"] } : {}) }, args.data ?? null);
} catch (e) {
  console.error(`platform-sim: cannot read ${args.data}: ${(e as Error).message}`);
  process.exit(1);
}

const server = serve({ fetch: createApp(sim).fetch, port, hostname: host }, (info) => {
  // One line that starters wait for.
  console.log(`platform-sim listening on http://${host}:${info.port}`);
});
server.on("error", (e) => {
  console.error(`platform-sim: ${(e as Error).message}`);
  process.exit(1);
});

const stop = () => {
  sim.save();
  server.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
