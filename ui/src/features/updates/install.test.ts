import { describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import type { ProgressState } from "./rules/progress";

const reported: { error: unknown; context: unknown }[] = [];
vi.mock("@/lib/crash-reporting", () => ({
  captureException: (error: unknown, context: unknown) => reported.push({ error, context }),
  captureMessage: () => undefined,
}));

const { installUpdate, PACKAGE_UNREACHABLE } = await import("./api");

const handle = { rid: 7, version: "1.2.0", currentVersion: "1.1.0", date: null, body: "" };

describe("installing an update", () => {
  it.each([
    ["the endpoint offers no package", () => null, false],
    ["the updater check fails", () => Promise.reject("ağ hatası"), true],
  ])("%s: no install, no restart, and the user reads that the package is out of reach", async (_n, check, reportedFailure) => {
    reported.length = 0;
    const ipc = installFakeIpc({ handlers: { "host:updater.check": check, "host:process.restart": () => null } });
    await expect(installUpdate(() => {})).rejects.toThrow(PACKAGE_UNREACHABLE);
    expect(ipc.calls.map((c) => c.cmd)).not.toContain("host:updater.download_and_install");
    expect(ipc.calls.map((c) => c.cmd)).not.toContain("host:process.restart");
    // The host's rejection is reported as the error it is: its code beside the host's text.
    const seen = reported.map((r) => [String(r.error), (r.error as { code?: string }).code, r.context]);
    expect(seen).toStrictEqual(reportedFailure ? [["ağ hatası", "failed", { tags: { context: "app-update:fetchBinary" } }]] : []);
  });

  it("follows only its own download's progress, then restarts", async () => {
    const seen: (number | undefined)[] = [];
    let finish!: () => void;
    const ipc = installFakeIpc({
      handlers: {
        "host:updater.check": () => handle,
        "host:updater.download_and_install": () => new Promise<null>((r) => (finish = () => r(null))),
        "host:process.restart": () => null,
      },
    });
    const done = installUpdate((p: ProgressState) => seen.push(p.progress));
    await vi.waitFor(() => expect(ipc.listenerCount("updater://progress")).toBe(1));
    ipc.deliver("updater://progress", { rid: 7, event: "Started", data: { contentLength: 200 } });
    ipc.deliver("updater://progress", { rid: 8, event: "Progress", data: { chunkLength: 150 } }); // another download's
    ipc.deliver("updater://progress", { rid: 7, event: "Progress", data: { chunkLength: 50 } });
    ipc.deliver("updater://progress", { rid: 7, event: "Finished" });
    finish();
    await done;
    expect(seen).toStrictEqual([0, 25, 100]);
    expect(ipc.calls.find((c) => c.cmd === "host:updater.download_and_install")!.args).toStrictEqual({ rid: 7 });
    expect(ipc.calls.at(-1)!.cmd).toBe("host:process.restart");
    expect(ipc.listenerCount("updater://progress")).toBe(0);
  });
});
