// The host's updater: check, then download and install with progress events.
import { invokeHost } from "@/lib/desktop";
import { hostBridge } from "@/lib/desktop/ipc";
import type { UpdaterEvent } from "./rules/progress";

export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}

export const PROGRESS_EVENT = "updater://progress";

/** The offered package, or null when the endpoint has nothing newer. */
export const checkHostUpdate = () => invokeHost<UpdateHandle | null>("updater.check");

/** Stops a running download, which then fails with the host's "cancelled" text. */
export const cancelHostDownload = () => invokeHost<boolean>("updater.cancel");

/** Downloads, verifies and installs; `onEvent` sees this download's events only. */
export async function downloadAndInstall(handle: UpdateHandle, onEvent: (e: UpdaterEvent) => void): Promise<void> {
  const bridge = hostBridge();
  const stop = bridge
    ? await bridge.listen(PROGRESS_EVENT, (payload: unknown) => {
        const p = payload as ({ rid: number } & UpdaterEvent) | null;
        if (p && p.rid === handle.rid) onEvent(p);
      })
    : () => {};
  try {
    await invokeHost<null>("updater.download_and_install", { rid: handle.rid });
  } finally {
    stop();
  }
}
