import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import { emitEvent, listenEvent, subscribeEvent, useDesktopEvent } from "./events";

describe("desktop events", () => {
  it("emits with the name and payload, and without a payload when there is none", async () => {
    const ipc = installFakeIpc();
    await emitEvent("update-tray-badge", { count: 3 });
    await emitEvent("menu://settings");
    expect(ipc.emitted).toStrictEqual([
      { event: "update-tray-badge", payload: { count: 3 } },
      { event: "menu://settings", payload: undefined },
    ]);
  });

  it("delivers payloads until unlistened", async () => {
    const ipc = installFakeIpc();
    const seen: unknown[] = [];
    const unlisten = await listenEvent("navigate", (url) => seen.push(url));
    ipc.deliver("navigate", "/dashboard/tasks/42");
    unlisten();
    ipc.deliver("navigate", "/later");
    expect(seen).toStrictEqual(["/dashboard/tasks/42"]);
  });

  it("a subscription released while still pending is removed once it completes", async () => {
    const ipc = installFakeIpc();
    const release = ipc.holdListens();
    const handler = vi.fn();
    const onReady = vi.fn();
    const stop = subscribeEvent("volume-mounted", handler, onReady);
    stop();
    release();
    await Promise.resolve();
    await Promise.resolve();
    expect(ipc.listenerCount("volume-mounted")).toBe(0);
    ipc.deliver("volume-mounted", { name: "CARD", path: "/media/u/CARD" });
    expect(handler).not.toHaveBeenCalled();
    expect(onReady).not.toHaveBeenCalled();
  });

  it("useDesktopEvent listens while mounted and calls the latest handler", async () => {
    const ipc = installFakeIpc();
    const seen: string[] = [];
    function Probe({ tag }: { tag: string }) {
      useDesktopEvent("navigate", (url) => seen.push(`${tag}:${url}`));
      return null;
    }
    const view = render(<Probe tag="a" />);
    await act(async () => {});
    view.rerender(<Probe tag="b" />);
    ipc.deliver("navigate", "/x");
    view.unmount();
    ipc.deliver("navigate", "/y");
    expect(seen).toStrictEqual(["b:/x"]);
    expect(ipc.listenerCount("navigate")).toBe(0);
  });
});
