// The host commands of a transfer with a second (backup) destination, typed locally like the
// platform procedures in api.ts.
import { invoke } from "@/lib/desktop/ipc";
import type { CopyAssignment, CopyResult, MediaFile } from "@/lib/desktop/types";

/** The backup destination's part of one assignment's result. */
export interface BackupResult {
  dest_path: string;
  success: boolean;
  failed_files: number;
  errors: string[];
  skipped_files: string[];
  renamed_files: string[];
  bytes_transferred: number;
  /** Only when the transfer was asked for proof. */
  report_path?: string;
  ascmhl_files?: string[];
  proof_errors?: string[];
}

/** One assignment's result; `backup` only when a backup folder was sent. */
export interface TransferResult extends CopyResult {
  backup?: BackupResult;
}

export interface TransferRequest {
  allFiles: MediaFile[];
  assignments: CopyAssignment[];
  keepSource: boolean;
  verifySource: boolean;
  proof: boolean;
  /** The backup folder; null or empty when none is set. */
  backupBasePath: string | null;
}

/** The arguments of `copy_assignments`: without proof or backup, exactly the plain request. */
export function copyArguments(r: TransferRequest): Record<string, unknown> {
  const args: Record<string, unknown> = {
    allFiles: r.allFiles,
    assignments: r.assignments,
    keepSource: r.keepSource,
    verifySource: r.verifySource,
  };
  if (r.proof) args.proof = true;
  if (r.backupBasePath) args.backupBasePath = r.backupBasePath;
  return args;
}

export const copyTransfer = (r: TransferRequest) => invoke<TransferResult[]>("copy_assignments", copyArguments(r));
export const pathsOnSameDevice = (first: string, second: string) =>
  invoke<boolean>("paths_on_same_device", { first, second });
