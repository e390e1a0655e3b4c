import { beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc, type FakeIpc } from "@/test/fake-ipc";
import {
  ensureNotificationPermission,
  isPermissionGranted,
  NOTIFICATION_SOUND,
  requestPermission,
  sendNotification,
} from "./notifications";

describe("desktop notifications", () => {
  let ipc: FakeIpc;
  let serverRunning: boolean;
  beforeEach(() => {
    serverRunning = true;
    ipc = installFakeIpc({
      handlers: {
        "host:notification.is_permission_granted": () => serverRunning,
        "host:notification.request_permission": () => (serverRunning ? "granted" : "denied"),
        "host:notification.notify": () => null,
      },
    });
  });

  it("sends title, body and the sound as the host reads them", async () => {
    await sendNotification({ title: "Yeni görev", body: "Lansman çekimi", sound: NOTIFICATION_SOUND });
    await sendNotification({ title: "Melvora" });
    expect(ipc.calls).toEqual([
      {
        cmd: "host:notification.notify",
        args: { title: "Yeni görev", body: "Lansman çekimi", sound: "message-new-instant" },
      },
      { cmd: "host:notification.notify", args: { title: "Melvora" } },
    ]);
  });

  it.each([
    [true, true, "granted"],
    [false, false, "denied"],
  ] as const)("server running %s: permitted %s, request answers %s", async (running, granted, answer) => {
    serverRunning = running;
    await expect(isPermissionGranted()).resolves.toBe(granted);
    await expect(requestPermission()).resolves.toBe(answer);
    await expect(ensureNotificationPermission()).resolves.toBe(granted);
  });

  it("asks before requesting, and requests only when not permitted", async () => {
    await ensureNotificationPermission();
    expect(ipc.calls.map((c) => c.cmd)).toEqual(["host:notification.is_permission_granted"]);
    serverRunning = false;
    ipc.calls.length = 0;
    await ensureNotificationPermission();
    expect(ipc.calls.map((c) => c.cmd)).toEqual([
      "host:notification.is_permission_granted",
      "host:notification.request_permission",
    ]);
  });

  it("passes the host's rejection text on unchanged", async () => {
    ipc.handlers["host:notification.notify"] = () => {
      throw "Bildirim gösterilemedi: no server";
    };
    await expect(sendNotification({ title: "x" })).rejects.toMatchObject({
      code: "failed",
      message: "Bildirim gösterilemedi: no server",
    });
  });
});
