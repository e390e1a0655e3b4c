// Records that cross the host boundary. Host-owned records keep the host's snake-case keys.

export interface AppSettings {
  base_folder: string | null;
  user_name: string | null;
  user_email: string | null;
  user_image: string | null;
  auto_start: boolean;
  verify_source: boolean;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  base_folder: null,
  user_name: null,
  user_email: null,
  user_image: null,
  auto_start: false,
  verify_source: false,
});

export type MediaKind = "photo" | "audio" | "video";

export interface MediaFile {
  name: string;
  path: string;
  size: number;
  /** Whole seconds since 1970-01-01 UTC. */
  modified_at: number;
  kind: MediaKind;
}

export interface MediaRoot {
  path: string;
  camera_type: string;
  file_count: number;
  total_size: number;
}

export interface Volume {
  name: string;
  label: string;
  path: string;
  is_removable: boolean;
}

export interface VolumePayload {
  name: string;
  path: string;
}

export interface CopyAssignment {
  customer_name: string;
  task_title: string;
  /** YYMMDD */
  date_prefix: string;
  sd_card_name: string;
  base_path: string;
  /** Inclusive indices into `allFiles`. */
  start_index: number;
  end_index: number;
  /** Sent along for the UI's own bookkeeping; the host ignores it. */
  task_id?: string;
}

export interface CopyResult {
  success: boolean;
  total_files: number;
  failed_files: number;
  errors: string[];
  total_bytes: number;
  dest_path: string;
  cancelled: boolean;
  renamed_files: string[];
  skipped_files: string[];
  source_retained_files: string[];
  sidecar_failed: string[];
  bytes_transferred: number;
  /** Only when the transfer was asked for proof: the HTML report, the ASC MHL generation files. */
  report_path?: string;
  ascmhl_files?: string[];
  proof_errors?: string[];
}

/** Payload of "delivery-verify-progress". */
export interface VerifyProgress {
  file_index: number;
  total_files: number;
  file_name: string;
  bytes_done: number;
  total_bytes: number;
  percent: number;
  done: boolean;
}

/** The answer of `verify_delivery`. */
export interface DeliveryCheck {
  success: boolean;
  cancelled: boolean;
  folder: string;
  verified_files: number;
  missing_files: string[];
  changed_files: string[];
  new_files: string[];
  errors: string[];
  generation_path: string;
  report_path: string;
}

export interface CopyProgress {
  assignment_index: number;
  file_index: number;
  total_files: number;
  file_name: string;
  bytes_copied: number;
  total_bytes: number;
  percent: number;
  done: boolean;
}

export interface Briefing {
  id: string;
  kind: string;
  date: string;
  label: string;
  modified_ms: number;
  size_bytes: number;
}

export type RefreshOutcome =
  | { outcome: "rotated"; token: string }
  | { outcome: "session-dead" }
  | { outcome: "transient" };

export interface GlobalShortcutStatus {
  accelerator: string;
  state: "active" | "unsupported" | "unavailable";
}

export interface AuthCallbackPayload {
  code: string;
  state?: string;
}

export interface SessionRefreshedPayload {
  accessToken: string;
  /** Seconds. */
  expiresIn: number;
}

export interface BadgePayload {
  count: number;
}

export interface ThemePayload {
  dark: boolean;
}

export interface TimerPayload {
  active: boolean;
  startedAtMs?: number | null;
  taskTitle?: string | null;
}

export interface PomoPayload {
  running: boolean;
  startedAtMs?: number | null;
  workMin: number;
  breakMin: number;
}

export interface NavPayload {
  url: string;
}

export interface NotificationsChangedPayload {
  unreadCount: number;
  /** Set while the read mark behind the change is not yet confirmed by the server. */
  pending?: boolean;
}
