// A stand-in for the host's bridge: records what the page sends and answers from handlers.
import { HostError, type HostBridge } from "@/lib/desktop/ipc";

export type Handler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeIpc extends HostBridge {
  calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  emitted: { event: string; payload: unknown }[];
  handlers: Record<string, Handler>;
  /** Delivers an event to the page's listeners, as the host does. */
  deliver(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** While set, listen() stays pending until the returned function is called. */
  holdListens(): () => void;
}

export function installFakeIpc(options: { label?: string; handlers?: Record<string, Handler> } = {}): FakeIpc {
  const listeners = new Map<number, { event: string; handler: (p: unknown) => void }>();
  let next = 1;
  let held: (() => void)[] | null = null;
  const fake: FakeIpc = {
    windowLabel: options.label ?? "main",
    calls: [],
    emitted: [],
    handlers: { ...options.handlers },
    invoke(cmd, args) {
      // A fake that answers only whole bodies ("host:http.fetch") streams them as one piece, the
      // way the host streams: head as the answer, then the body events. The call is recorded as
      // the whole-body call it is served by.
      if (cmd === "host:http.fetch_send" && !fake.handlers[cmd] && fake.handlers["host:http.fetch"]) {
        const { rid, ...request } = args ?? {};
        const event = `http-body://${String(rid)}`;
        return fake.invoke("host:http.fetch", request).then((answer) => {
          const { body, ...head } = answer as { body?: unknown };
          void Promise.resolve().then(() => {
            if (typeof body === "string" && body !== "") fake.deliver(event, { kind: "chunk", data: body });
            fake.deliver(event, { kind: "end" });
          });
          return head;
        });
      }
      fake.calls.push({ cmd, args });
      const handler = fake.handlers[cmd];
      if (!handler) return Promise.reject(new HostError("unknown_command", `Command ${cmd} not found`));
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const id = next++;
      const unlisten = () => void listeners.delete(id);
      const register = () => listeners.set(id, { event, handler });
      if (held) {
        return new Promise((resolve) =>
          held!.push(() => {
            register();
            resolve(unlisten);
          }),
        );
      }
      register();
      return Promise.resolve(unlisten);
    },
    emit(event, payload) {
      fake.emitted.push({ event, payload });
      fake.deliver(event, payload);
      return Promise.resolve();
    },
    deliver(event, payload = null) {
      for (const l of Array.from(listeners.values())) if (l.event === event) l.handler(payload);
    },
    listenerCount(event) {
      return Array.from(listeners.values()).filter((l) => l.event === event).length;
    },
    holdListens() {
      held = [];
      return () => {
        const pending = held ?? [];
        held = null;
        pending.forEach((release) => release());
      };
    },
  };
  window.__MELVORA_IPC__ = fake;
  return fake;
}
