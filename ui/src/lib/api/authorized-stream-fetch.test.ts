import { describe, expect, it } from "vitest";
import { setApiCredentials } from "./client";
import type { RefreshOutcome } from "../desktop/types";
import { installFakeIpc } from "@/test/fake-ipc";
import { authorizedStreamFetch } from "./authorized-stream-fetch";

const URL_ = "http://127.0.0.1:47831/api/dashboard/ai/chat";

function host(statuses: number[], refresh: RefreshOutcome) {
  const seen: [string, string][][] = [];
  const ipc = installFakeIpc({
    handlers: {
      "host:http.fetch": (a) => {
        seen.push(a?.headers as [string, string][]);
        return { status: statuses[seen.length - 1] ?? 200, statusText: "", url: URL_, headers: [], body: "" };
      },
      "host:http.fetch_cancel": () => null,
      refresh_session: () => refresh,
      end_session: () => null,
    },
  });
  return { ipc, seen };
}

describe("authorized stream fetch", () => {
  it.each<[string, number[], RefreshOutcome, number, number, boolean]>([
    ["answered", [200], { outcome: "transient" }, 200, 1, false],
    ["401, rotated: one retry with the new token", [401, 200], { outcome: "rotated", token: "new" }, 200, 2, false],
    ["401, session dead: session ended, the 401 returned", [401], { outcome: "session-dead" }, 401, 1, true],
    ["401, transient: the 401 returned", [401], { outcome: "transient" }, 401, 1, false],
    ["401 again after rotation: no third try", [401, 401], { outcome: "rotated", token: "new" }, 401, 2, false],
  ])("%s", async (_n, statuses, refresh, status, sends, ended) => {
    setApiCredentials("http://127.0.0.1:47831", "old");
    const { ipc, seen } = host(statuses, refresh);
    const response = await authorizedStreamFetch(URL_, {
      headers: [["content-type", "application/json"], ["Authorization", "Bearer spoofed"]],
      body: "{}",
    });
    expect(response.status).toBe(status);
    expect(seen).toHaveLength(sends);
    expect(seen[0]).toStrictEqual([
      ["content-type", "application/json"],
      ["authorization", "Bearer old"],
      ["cache-control", "no-cache, no-store"],
    ]);
    if (sends === 2) expect(seen[1]).toContainEqual(["authorization", "Bearer new"]);
    expect(ipc.calls.some((c) => c.cmd === "end_session")).toBe(ended);
  });
});
