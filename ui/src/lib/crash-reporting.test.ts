import { describe, expect, it, vi } from "vitest";
import { record } from "@rrweb/record";
import { createCrashReporter, parseDsn } from "./crash-reporting";
import { scrub, SessionRecorder, type RecordFn } from "./session-replay";

const DSN = "https://0123456789abcdef0123456789abcdef@o1.ingest.example/42";

describe("crash reporting", () => {
  it("sends nothing without a DSN", () => {
    const send = vi.fn(() => Promise.resolve());
    createCrashReporter({ dsn: "", release: "korvanex-desktop@1.1.0", send }).captureException(new Error("x"));
    expect(send).not.toHaveBeenCalled();
  });

  it("rejects an unparsable DSN", () => {
    expect(() => parseDsn("https://nokey@host/1")).toThrow("invalid value for DSN");
  });

  it("posts a tagged report to the DSN's endpoint and survives a failed send", () => {
    const send = vi.fn((_url: string, _key: string, _body: string) => Promise.reject(new Error("offline")));
    const reporter = createCrashReporter({ dsn: DSN, release: "korvanex-desktop@1.1.0", send, now: () => 1_700_000_000_500 });
    reporter.captureException(new Error("render failed"), { tags: { source: "client" }, contexts: { react: { componentStack: "at X" } } });
    expect(send).toHaveBeenCalledTimes(1);
    const [url, key, body] = send.mock.calls[0]!;
    expect(url).toBe("https://o1.ingest.example/api/42/store/");
    expect(key).toBe("0123456789abcdef0123456789abcdef");
    expect(JSON.parse(body)).toMatchObject({
      message: "render failed",
      level: "error",
      release: "korvanex-desktop@1.1.0",
      environment: "production",
      timestamp: 1_700_000_000,
      tags: { app: "desktop", runtime: "browser", source: "client" },
      contexts: { react: { componentStack: "at X" } },
      exception: { type: "Error", value: "render failed" },
    });
  });
});

describe("performance traces and the error-session recording", () => {
  const sends = () => {
    const calls: { url: string; body: string; type: string | undefined }[] = [];
    const send = (url: string, _key: string, body: string, type?: string) => {
      calls.push({ url, body, type });
      return Promise.resolve();
    };
    return { calls, send };
  };

  it.each([
    [0.05, 1],
    [0.1, 0],
    [0.5, 0],
  ])("a session drawn at %s sends %i start-up traces (sampled at 0.1)", (draw, expected) => {
    const { calls, send } = sends();
    const reporter = createCrashReporter({ dsn: DSN, release: "r", send, random: () => draw });
    reporter.trace("ui.start", "ui.load", 1000, 1500, [{ op: "ui.paint", description: "first-paint", startMs: 1000, endMs: 1200 }]);
    const traces = calls.filter((c) => c.url === "https://o1.ingest.example/api/42/envelope/");
    expect(traces).toHaveLength(expected);
    if (expected) {
      const [, itemHeader, payload] = traces[0]!.body.split("\n");
      expect(JSON.parse(itemHeader!)).toMatchObject({ type: "transaction" });
      expect(JSON.parse(payload!)).toMatchObject({ type: "transaction", transaction: "ui.start", start_timestamp: 1, timestamp: 1.5, tags: { app: "desktop", runtime: "browser" } });
      expect(traces[0]!.type).toBe("application/x-sentry-envelope");
    }
  });

  it("records the real page with every text masked and every medium blocked, and sends it only with an error", async () => {
    document.body.innerHTML = `
      <main>
        <h1 title="Gizli başlık">Nova ürün çekimi</h1>
        <p>Müşteri Selin Aydın</p>
        <button aria-label="Karar Ver">Karar Ver</button>
        <input placeholder="Yorum yazın..." value="özel not" />
        <img src="https://media.example/avatar-selin.png" alt="Selin" />
        <textarea>taslak metin</textarea>
      </main>`;
    const recorder = new SessionRecorder();
    recorder.start(record as unknown as RecordFn);
    // Later changes: a new text, a typed value, a changed label.
    const p = document.createElement("p");
    p.textContent = "Yeni yorum: harika iş";
    document.querySelector("main")!.append(p);
    document.querySelector("button")!.setAttribute("aria-label", "Müşteri Adına Onayla");
    const input = document.querySelector("input")!;
    input.value = "ikinci gizli değer";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));

    const { calls, send } = sends();
    const reporter = createCrashReporter({ dsn: DSN, release: "r", send, recorder, random: () => 0.9 });
    reporter.captureMessage("ordinary", { level: "info" });
    expect(calls.filter((c) => c.url.endsWith("/envelope/"))).toHaveLength(0);

    reporter.captureException(new Error("render failed"));
    const replay = calls.find((c) => c.url.endsWith("/envelope/"));
    expect(replay).toBeDefined();
    const lines = replay!.body.split("\n");
    expect([JSON.parse(lines[1]!).type, JSON.parse(lines[3]!).type]).toEqual(["replay_event", "replay_recording"]);
    expect(JSON.parse(lines[2]!)).toMatchObject({ type: "replay_event", segment_id: 0, tags: { app: "desktop", runtime: "browser" } });
    const recording = lines.at(-1)!;
    expect(JSON.parse(recording).length).toBeGreaterThan(0);
    for (const secret of ["Nova", "ürün", "Selin", "Aydın", "Gizli", "Karar", "Onayla", "Yorum", "özel", "ikinci", "taslak", "harika", "avatar", "media.example"]) {
      expect(replay!.body).not.toContain(secret);
    }
    recorder.end();
    document.body.innerHTML = "";
  });

  it.each([
    [{ attributes: { "aria-label": "Karar Ver", class: "btn" } }, { attributes: { "aria-label": "***** ***", class: "btn" } }],
    [{ texts: [{ id: 3, value: "Yeni yorum" }] }, { texts: [{ id: 3, value: "**** *****" }] }],
    [{ source: 5, text: "gizli", isChecked: false }, { source: 5, text: "*****", isChecked: false }],
    [{ node: { textContent: "Selin", childNodes: [] } }, { node: { textContent: "*****", childNodes: [] } }],
  ])("scrub masks %j", (event, expected) => expect(scrub(event)).toStrictEqual(expected));
});
