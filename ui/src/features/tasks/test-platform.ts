// A fake platform behind the host's HTTP capability for the task screens' tests: one handler
// per procedure path; a thrown Refusal answers as the platform's error object.
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const unb64 = (text: string) => new TextDecoder().decode(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a test writes each handler for one procedure's JSON input, whose shape it knows.
export type Route = (input: any) => unknown;
export class Refusal {
  constructor(
    readonly status: number,
    readonly message: string,
  ) {}
}

/** The platform behind the host's HTTP capability: one handler per procedure path. */
export function platform(routes: Record<string, Route>) {
  const calls: { path: string; input: Parameters<Route>[0] }[] = [];
  const handler = (args: Record<string, unknown> | undefined) => {
    const a = args as { url: string; body: string | null };
    const path = new URL(a.url, "http://x").pathname.replace(/^\/api\/rpc\//, "").replace("/", ".");
    const input = a.body ? JSON.parse(unb64(a.body)).json : undefined;
    calls.push({ path, input });
    let status = 200;
    let json: unknown;
    try {
      const route = routes[path];
      if (!route) throw new Refusal(404, `no route ${path}`);
      json = route(input);
    } catch (e) {
      if (!(e instanceof Refusal)) throw e;
      status = e.status;
      json = { defined: false, code: "FORBIDDEN", status: e.status, message: e.message };
    }
    return { status, statusText: "", url: a.url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json })) };
  };
  return { calls, handlers: { "host:http.fetch": handler, "host:app.version": () => "1.1.0" } };
}

