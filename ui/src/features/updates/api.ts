// The platform's update policy and the install flow shared by the toast and the forced screen.
import { callProcedure, getApiOrigin, setApiCredentials } from "@/lib/api";
import { environmentResult } from "@/lib/environment";
import { captureException } from "@/lib/crash-reporting";
import { restartProcess } from "@/lib/desktop";
import { currentPlatform, type Platform } from "@/lib/platform";
import { initialProgress, nextProgress, type ProgressState } from "./rules/progress";
import { checkHostUpdate, downloadAndInstall, type UpdateHandle } from "./updater";
import type { UpdatePolicy } from "./rules/version";

export function fetchUpdatePolicy(platform: Platform = currentPlatform()): Promise<UpdatePolicy> {
  // The check runs signed in or not: until a session has named the platform's origin, ask the
  // build's own (a session that sets it later keeps its value).
  if (!getApiOrigin() && environmentResult.ok) setApiCredentials(environmentResult.environment.apiOrigin, null);
  return callProcedure(["appUpdate", "check"], { platform, target: "korvanex" }) as Promise<UpdatePolicy>;
}

export const PACKAGE_UNREACHABLE = "Güncelleme paketine ulaşılamadı";
export const INSTALLED_TEXT = "Güncelleme kuruldu, yeniden başlatılıyor...";

/** A host rejection is a plain string; anything else shows its message. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function reportUpdateError(error: unknown, context: string): void {
  captureException(error, { tags: { context } });
}

/**
 * Asks the host's updater for the package, downloads, verifies and installs it with progress,
 * then restarts the app. Rejects with the reason the user sees.
 */
export async function installUpdate(onProgress: (p: ProgressState) => void): Promise<void> {
  let handle: UpdateHandle | null;
  try {
    handle = await checkHostUpdate();
  } catch (error) {
    reportUpdateError(error, "app-update:fetchBinary");
    handle = null;
  }
  if (!handle) throw new Error(PACKAGE_UNREACHABLE);
  let state = initialProgress;
  await downloadAndInstall(handle, (e) => {
    state = nextProgress(state, e);
    onProgress(state);
  });
  await restartProcess();
}
