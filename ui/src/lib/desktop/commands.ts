// One wrapper per host command. Names and argument keys are the host's contract: change
// them only together with the host's command table.
import { invoke } from "./ipc";
import type {
  AppSettings,
  Briefing,
  CopyAssignment,
  CopyResult,
  DeliveryCheck,
  GlobalShortcutStatus,
  MediaFile,
  MediaRoot,
  RefreshOutcome,
  Volume,
} from "./types";

export const getSettings = () => invoke<AppSettings>("get_settings");
export const saveSettings = (settings: AppSettings) => invoke<null>("save_settings", { settings });

export const getAuthToken = () => invoke<string | null>("get_auth_token");
export const getRefreshToken = () => invoke<string | null>("get_refresh_token");
/** The host answers with "session-refreshed", not with a value. */
export const startSession = (accessToken: string, refreshToken: string, expiresIn: number) =>
  invoke<null>("start_session", { accessToken, refreshToken, expiresIn });
/** The host answers with "session-expired". */
export const endSession = () => invoke<null>("end_session");
export const refreshSession = (apiUrl: string) => invoke<RefreshOutcome>("refresh_session", { apiUrl });
export const startAuthListener = () => invoke<number>("start_auth_listener");
export const takePendingDeepLink = () => invoke<string | null>("take_pending_deep_link");

export const listVolumes = () => invoke<Volume[]>("list_volumes");
export const ejectVolume = (volumePath: string) => invoke<null>("eject_volume", { volumePath });
export const detectMediaRoots = (volumePath: string) => invoke<MediaRoot[]>("detect_media_roots", { volumePath });
export const listMediaFiles = (rootPath: string) => invoke<MediaFile[]>("list_media_files", { rootPath });

/** An image source usable as a picture's `src`, or an empty value when none could be made. */
export const generateThumbnail = (path: string, size = 256) =>
  invoke<string | null>("generate_thumbnail", { path, size });
export const videoDuration = (path: string) => invoke<number | null>("video_duration", { path });
export const generateVideoFrame = (path: string, timestamp: number) =>
  invoke<string | null>("generate_video_frame", { path, timestamp });

export interface CopyRequest {
  allFiles: MediaFile[];
  assignments: CopyAssignment[];
  keepSource: boolean;
  verifySource: boolean;
  /** ASC MHL history and transfer report; sent only when asked for. */
  proof?: boolean;
}
export const copyAssignments = ({ allFiles, assignments, keepSource, verifySource, proof }: CopyRequest) =>
  invoke<CopyResult[]>(
    "copy_assignments",
    proof ? { allFiles, assignments, keepSource, verifySource, proof } : { allFiles, assignments, keepSource, verifySource },
  );
export const cancelCopy = () => invoke<null>("cancel_copy");
export const verifyDelivery = (path: string) => invoke<DeliveryCheck>("verify_delivery", { path });
export const cancelVerifyDelivery = () => invoke<null>("cancel_verify_delivery");
export const openTransferReport = (path: string) => invoke<null>("open_transfer_report", { path });
export const getAvailableDiskSpace = (path: string) => invoke<number>("get_available_disk_space", { path });

export const openFolderInFinder = (path: string) => invoke<null>("open_folder_in_finder", { path });
export const openUrlInBrowser = (url: string) => invoke<null>("open_url_in_browser", { url });

export const listBriefings = () => invoke<Briefing[]>("list_briefings");
export const readBriefing = (id: string) => invoke<string>("read_briefing", { id });

export const globalShortcutStatus = () => invoke<GlobalShortcutStatus>("global_shortcut_status");
export const getIdleSeconds = () => invoke<number>("get_idle_seconds");

/** Never rejects: any failure of the refresh counts as transient. */
export async function refreshSessionSafely(apiUrl: string): Promise<RefreshOutcome> {
  try {
    const result = await refreshSession(apiUrl);
    return isRefreshOutcome(result) ? result : { outcome: "transient" };
  } catch {
    return { outcome: "transient" };
  }
}

/** Never rejects: used where a failed sign-out must not hide the original problem. */
export async function endSessionQuietly(): Promise<void> {
  try {
    await endSession();
  } catch {
    // The host's "session-expired" event, not this call, changes the UI's state.
  }
}

function isRefreshOutcome(value: unknown): value is RefreshOutcome {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  if (v.outcome === "rotated") return typeof v.token === "string" && v.token !== "";
  return v.outcome === "session-dead" || v.outcome === "transient";
}
