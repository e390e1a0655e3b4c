import { describe, expect, it, vi } from "vitest";
import { createCrashReporter, parseDsn } from "./crash-reporting";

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
