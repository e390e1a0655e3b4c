import { describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

/** A host whose HTTP capability answers every request with `policy`, recording the URLs. */
function host(policy: unknown) {
  const urls: string[] = [];
  installFakeIpc({
    handlers: {
      "host:app.version": () => "1.1.0",
      "host:http.fetch": (args) => {
        const url = (args as { url: string }).url;
        urls.push(url);
        return { status: 200, statusText: "", url, headers: [["content-type", "application/json"]], body: b64(JSON.stringify({ json: policy })) };
      },
    },
  });
  return urls;
}

describe("policy check", () => {
  const policy = { version: "1.2.0", minVersion: "1.0.0", releaseNotes: "", forceUpdate: false };

  it("reaches the build's platform before any session named an origin, and keeps a session's origin", async () => {
    vi.resetModules();
    const urls = host(policy);
    const { fetchUpdatePolicy } = await import("./api");
    const { environmentResult } = await import("@/lib/environment");
    const client = await import("@/lib/api");
    expect(environmentResult.ok).toBe(true);
    const origin = environmentResult.ok ? environmentResult.environment.apiOrigin : "";

    expect(await fetchUpdatePolicy("linux")).toStrictEqual(policy);
    expect(urls[0]).toBe(`${origin}/api/rpc/appUpdate/check`);

    client.setApiCredentials("https://session.example", "tok");
    await fetchUpdatePolicy("linux");
    expect(urls[1]).toBe("https://session.example/api/rpc/appUpdate/check");
  });
});
