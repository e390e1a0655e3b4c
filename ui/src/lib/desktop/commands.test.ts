import { describe, expect, it, vi } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import * as desktop from "./index";
import type { AppSettings, CopyAssignment, MediaFile } from "./types";

const settings: AppSettings = {
  base_folder: "/home/u/Çekimler",
  user_name: "Ayşe",
  user_email: null,
  user_image: null,
  auto_start: true,
  verify_source: false,
};
const file: MediaFile = { name: "C0001.MP4", path: "/media/u/CARD/C0001.MP4", size: 10, modified_at: 1, kind: "video" };
const assignment: CopyAssignment = {
  customer_name: "Acme",
  task_title: "Lansman",
  date_prefix: "240513",
  sd_card_name: "A001",
  base_path: "/home/u/Çekimler",
  start_index: 0,
  end_index: 0,
};

// [what the page calls, the command the host must see, the exact argument object]
const cases: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
  ["getSettings", () => desktop.getSettings(), "get_settings", undefined],
  ["saveSettings", () => desktop.saveSettings(settings), "save_settings", { settings }],
  ["getAuthToken", () => desktop.getAuthToken(), "get_auth_token", undefined],
  ["getRefreshToken", () => desktop.getRefreshToken(), "get_refresh_token", undefined],
  [
    "startSession",
    () => desktop.startSession("acc", "ref", 900),
    "start_session",
    { accessToken: "acc", refreshToken: "ref", expiresIn: 900 },
  ],
  ["endSession", () => desktop.endSession(), "end_session", undefined],
  ["refreshSession", () => desktop.refreshSession("https://p.example"), "refresh_session", { apiUrl: "https://p.example" }],
  ["startAuthListener", () => desktop.startAuthListener(), "start_auth_listener", undefined],
  ["takePendingDeepLink", () => desktop.takePendingDeepLink(), "take_pending_deep_link", undefined],
  ["listVolumes", () => desktop.listVolumes(), "list_volumes", undefined],
  ["ejectVolume", () => desktop.ejectVolume("/media/u/CARD"), "eject_volume", { volumePath: "/media/u/CARD" }],
  ["detectMediaRoots", () => desktop.detectMediaRoots("/media/u/CARD"), "detect_media_roots", { volumePath: "/media/u/CARD" }],
  ["listMediaFiles", () => desktop.listMediaFiles("/media/u/CARD/DCIM"), "list_media_files", { rootPath: "/media/u/CARD/DCIM" }],
  ["generateThumbnail default", () => desktop.generateThumbnail("/a.jpg"), "generate_thumbnail", { path: "/a.jpg", size: 256 }],
  ["generateThumbnail size", () => desktop.generateThumbnail("/a.jpg", 64), "generate_thumbnail", { path: "/a.jpg", size: 64 }],
  ["videoDuration", () => desktop.videoDuration("/a.mp4"), "video_duration", { path: "/a.mp4" }],
  [
    "generateVideoFrame",
    () => desktop.generateVideoFrame("/a.mp4", 2.5),
    "generate_video_frame",
    { path: "/a.mp4", timestamp: 2.5 },
  ],
  [
    "copyAssignments",
    () => desktop.copyAssignments({ allFiles: [file], assignments: [assignment], keepSource: true, verifySource: false }),
    "copy_assignments",
    { allFiles: [file], assignments: [assignment], keepSource: true, verifySource: false },
  ],
  [
    "copyAssignments with proof",
    () => desktop.copyAssignments({ allFiles: [file], assignments: [assignment], keepSource: false, verifySource: true, proof: true }),
    "copy_assignments",
    { allFiles: [file], assignments: [assignment], keepSource: false, verifySource: true, proof: true },
  ],
  [
    "copyAssignments with proof off",
    () => desktop.copyAssignments({ allFiles: [file], assignments: [assignment], keepSource: true, verifySource: false, proof: false }),
    "copy_assignments",
    { allFiles: [file], assignments: [assignment], keepSource: true, verifySource: false },
  ],
  ["cancelCopy", () => desktop.cancelCopy(), "cancel_copy", undefined],
  ["verifyDelivery", () => desktop.verifyDelivery("/srv/t"), "verify_delivery", { path: "/srv/t" }],
  ["cancelVerifyDelivery", () => desktop.cancelVerifyDelivery(), "cancel_verify_delivery", undefined],
  ["openTransferReport", () => desktop.openTransferReport("/srv/t/r.html"), "open_transfer_report", { path: "/srv/t/r.html" }],
  ["getAvailableDiskSpace", () => desktop.getAvailableDiskSpace("/home/u"), "get_available_disk_space", { path: "/home/u" }],
  ["openFolderInFinder", () => desktop.openFolderInFinder("/home/u"), "open_folder_in_finder", { path: "/home/u" }],
  ["openUrlInBrowser", () => desktop.openUrlInBrowser("https://x.example/a?b=1"), "open_url_in_browser", { url: "https://x.example/a?b=1" }],
  ["listBriefings", () => desktop.listBriefings(), "list_briefings", undefined],
  ["readBriefing", () => desktop.readBriefing("ops/team-2024-05-13.md"), "read_briefing", { id: "ops/team-2024-05-13.md" }],
  ["globalShortcutStatus", () => desktop.globalShortcutStatus(), "global_shortcut_status", undefined],
  ["getIdleSeconds", () => desktop.getIdleSeconds(), "get_idle_seconds", undefined],
  // host operations
  ["appVersion", () => desktop.appVersion(), "host:app.version", undefined],
  ["appName", () => desktop.appName(), "host:app.name", undefined],
  ["showWindow", () => desktop.showWindow(), "host:window.show", undefined],
  ["hideWindow", () => desktop.hideWindow(), "host:window.hide", undefined],
  ["unminimizeWindow", () => desktop.unminimizeWindow(), "host:window.unminimize", undefined],
  ["focusWindow", () => desktop.focusWindow(), "host:window.set_focus", undefined],
  ["centerWindow", () => desktop.centerWindow(), "host:window.center", undefined],
  ["setWindowSize", () => desktop.setWindowSize(1100, 750), "host:window.set_size", { width: 1100, height: 750 }],
  ["setWindowMinSize", () => desktop.setWindowMinSize(800, 600), "host:window.set_min_size", { width: 800, height: 600 }],
  ["setWindowTheme dark", () => desktop.setWindowTheme("dark"), "host:window.set_theme", { theme: "dark" }],
  ["setWindowTheme system", () => desktop.setWindowTheme(null), "host:window.set_theme", { theme: null }],
  ["windowTheme", () => desktop.windowTheme(), "host:window.theme", undefined],
  ["isWindowVisible", () => desktop.isWindowVisible(), "host:window.is_visible", undefined],
  ["exitProcess", () => desktop.exitProcess(3), "host:process.exit", { code: 3 }],
  ["restartProcess", () => desktop.restartProcess(), "host:process.restart", undefined],
  ["openDialog", () => desktop.openDialog({ directory: true }), "host:dialog.open", { directory: true }],
  [
    "openDialog titled",
    () => desktop.openDialog({ directory: true, title: "Klasör" }),
    "host:dialog.open",
    { directory: true, title: "Klasör" },
  ],
  [
    "messageDialog",
    () => desktop.messageDialog({ title: "T", message: "M", okLabel: "Evet", cancelLabel: "Hayır" }),
    "host:dialog.message",
    { title: "T", message: "M", okLabel: "Evet", cancelLabel: "Hayır" },
  ],
];

describe("host command wrappers", () => {
  it.each(cases)("%s sends the host's command name and argument keys", async (_name, call, cmd, args) => {
    const answer = { marker: cmd };
    const ipc = installFakeIpc({ handlers: { [cmd]: () => answer } });
    await expect(call()).resolves.toBe(answer);
    expect(ipc.calls).toHaveLength(1);
    expect(ipc.calls[0]!.cmd).toBe(cmd);
    expect(ipc.calls[0]!.args).toStrictEqual(args);
  });

  it("passes the host's code and rejection text through unchanged", async () => {
    installFakeIpc({
      handlers: {
        copy_assignments: () => {
          throw new desktop.HostError("busy", "Başka bir aktarım zaten devam ediyor");
        },
      },
    });
    const e = await desktop
      .copyAssignments({ allFiles: [], assignments: [], keepSource: true, verifySource: false })
      .catch((x: unknown) => x);
    expect(e).toBeInstanceOf(desktop.HostError);
    expect(e).toMatchObject({ code: "busy", message: "Başka bir aktarım zaten devam ediyor" });
    expect(String(e)).toBe("Başka bir aktarım zaten devam ediyor");
  });

  // The bridge's own error is a class of the injected script: it is known by its name and code.
  it.each([
    ["the bridge's error", Object.assign(new Error("Command x not found"), { name: "HostError", code: "unknown_command" }), "unknown_command", "Command x not found"],
    ["a bridge error with a code this page does not know", Object.assign(new Error("m"), { name: "HostError", code: "later" }), "failed", "m"],
    ["a bare rejection text", "Token kaydedilemedi: x", "failed", "Token kaydedilemedi: x"],
  ])("turns %s into the page's HostError", async (_n, reason, code, message) => {
    Object.defineProperty(window, "__MELVORA_IPC__", {
      value: { windowLabel: "main", invoke: () => Promise.reject(reason), listen: vi.fn(), emit: vi.fn() },
      configurable: true,
    });
    const e = await desktop.invoke("x").catch((x: unknown) => x);
    expect(e).toBeInstanceOf(desktop.HostError);
    expect([(e as desktop.HostError).code, String(e)]).toStrictEqual([code, message]);
  });

  it("rejects with a Turkish text when the page runs without the host", async () => {
    await expect(desktop.getSettings()).rejects.toThrow(new desktop.HostError("failed", desktop.BRIDGE_MISSING));
    await expect(desktop.emitEvent("theme-changed", { dark: true })).rejects.toMatchObject({
      code: "failed",
      message: desktop.BRIDGE_MISSING,
    });
  });
});

describe("guarded session wrappers", () => {
  it.each([
    ["a rotation", () => ({ outcome: "rotated", token: "new-token" }), { outcome: "rotated", token: "new-token" }],
    ["a dead session", () => ({ outcome: "session-dead" }), { outcome: "session-dead" }],
    [
      "a rejection",
      () => {
        throw "Thread hatası: boom";
      },
      { outcome: "transient" },
    ],
    ["a rotation without a token", () => ({ outcome: "rotated" }), { outcome: "transient" }],
    ["an unknown answer", () => null, { outcome: "transient" }],
  ])("refreshSessionSafely turns %s into its outcome", async (_name, handler, expected) => {
    const ipc = installFakeIpc({ handlers: { refresh_session: handler } });
    await expect(desktop.refreshSessionSafely("https://p.example")).resolves.toStrictEqual(expected);
    expect(ipc.calls).toStrictEqual([{ cmd: "refresh_session", args: { apiUrl: "https://p.example" } }]);
  });

  it("endSessionQuietly swallows a failure but still asks the host", async () => {
    const ipc = installFakeIpc({
      handlers: {
        end_session: () => {
          throw "Token silinemedi";
        },
      },
    });
    await expect(desktop.endSessionQuietly()).resolves.toBeUndefined();
    expect(ipc.calls.map((c) => c.cmd)).toStrictEqual(["end_session"]);
  });

  it("bringWindowForward runs every step even when one fails", async () => {
    const ipc = installFakeIpc({
      handlers: {
        "host:window.show": () => null,
        "host:window.unminimize": () => {
          throw "unsupported";
        },
        "host:window.set_focus": () => null,
      },
    });
    await desktop.bringWindowForward();
    expect(ipc.calls.map((c) => c.cmd)).toStrictEqual(["host:window.show", "host:window.unminimize", "host:window.set_focus"]);
  });
});
