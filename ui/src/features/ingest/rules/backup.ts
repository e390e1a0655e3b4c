// The second destination: which folders may pair, whether both disks have room, and what the
// user is told about the backup after a transfer.
import type { CopyAssignment } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";
import type { TransferResult } from "../host";
import { BACKUP_ERROR_PREFIX } from "./backup-errors";
import type { Notice } from "./report";
import { liesOn } from "./volumes";

export { BACKUP_ERROR_PREFIX };
export const SAME_DEVICE_WARNING = "Yedek klasör ana klasörle aynı diskte";

const trimmed = (path: string) => path.replace(/[/\\]+$/, "") || path;

/** Why the pair cannot be used (the backup would land in the main folder or hold it), or null. */
export function folderConflict(baseFolder: string | null, backup: string | null): string | null {
  if (!baseFolder || !backup) return null;
  const base = trimmed(baseFolder);
  const copy = trimmed(backup);
  if (base === copy) return "Yedek klasör ana klasörle aynı olamaz";
  if (liesOn(copy, base)) return "Yedek klasör ana klasörün içinde olamaz";
  if (liesOn(base, copy)) return "Yedek klasör ana klasörü içeremez";
  return null;
}

export interface SpaceInput {
  /** Bytes the transfer needs on one destination. */
  required: number;
  baseFolder: string;
  /** Free bytes where the base folder is; null when the host could not tell. */
  mainFree: number | null;
  /** Only when a backup folder is set. */
  backup: { path: string; free: number | null; sameDevice: boolean } | null;
}

const need = (required: number, free: number) =>
  `Gerekli ~${formatTransferSize(required)}, mevcut ${formatTransferSize(free)}.`;

/** The refusal when a destination lacks room, naming which one; null when both fit. */
export function spaceShortfall({ required, baseFolder, mainFree, backup }: SpaceInput): Notice | null {
  if (!backup) {
    return mainFree !== null && mainFree < required
      ? { kind: "error", title: "Hedef diskte yeterli alan yok", description: need(required, mainFree) }
      : null;
  }
  if (mainFree !== null && mainFree < required) {
    return { kind: "error", title: "Ana klasörün diskinde yeterli alan yok", description: `${baseFolder} — ${need(required, mainFree)}` };
  }
  if (backup.sameDevice) {
    // One disk takes both copies.
    const frees = [mainFree, backup.free].filter((n): n is number => n !== null);
    const free = frees.length ? Math.min(...frees) : null;
    if (free !== null && free < required * 2) {
      return {
        kind: "error",
        title: "Ana ve yedek klasörün ortak diskinde iki kopya için yeterli alan yok",
        description: need(required * 2, free),
      };
    }
    return null;
  }
  if (backup.free !== null && backup.free < required) {
    return { kind: "error", title: "Yedek klasörün diskinde yeterli alan yok", description: `${backup.path} — ${need(required, backup.free)}` };
  }
  return null;
}

const firstWithMore = (errors: readonly string[]) =>
  errors.length ? `${errors[0]}${errors.length > 1 ? ` (+${errors.length - 1} hata)` : ""}` : undefined;

/**
 * The transfer's notices with what happened to the backup: a failed or missing backup is its own
 * error, never hidden behind the main folder's success.
 */
export function withBackupNotices(notices: readonly Notice[], results: readonly TransferResult[], requested: boolean): Notice[] {
  if (!requested || results.length === 0 || results.some((r) => r.cancelled)) return [...notices];
  const out = [...notices];
  const failed = results.flatMap((r) => (r.backup && !r.backup.success ? [r.backup] : []));
  const missing = results.filter((r) => !r.backup).length;
  if (failed.length > 0) {
    const files = failed.reduce((n, b) => n + (b.failed_files ?? 0), 0);
    const errors = failed.flatMap((b) => b.errors ?? []);
    out.splice(1, 0, {
      kind: "error",
      title: files > 0 ? `Yedek klasöre ${files} dosya yazılamadı` : "Yedek klasöre yazılamadı",
      description: firstWithMore(errors),
    });
  }
  if (missing > 0) {
    out.splice(1, 0, {
      kind: "error",
      title: "Yedek alınmadı",
      description: "Dosyalar yalnızca ana klasöre aktarıldı; yedek klasöre yazılmadı.",
    });
  }
  if (failed.length === 0 && missing === 0 && out[0]?.kind === "success") {
    out[0] = { ...out[0], description: "Ana klasöre ve yedek klasöre yazıldı." };
  }
  return out;
}

export interface DestinationOutcome {
  path: string;
  ok: boolean;
  text: string;
  errors: string[];
  reportPath: string | null;
}

export interface AssignmentOutcome {
  label: string;
  main: DestinationOutcome;
  /** Null when the host wrote no backup for this assignment. */
  backup: DestinationOutcome | null;
  /** Which destination holds what, when the two differ. */
  note: string | null;
}

/** One line per assignment of a transfer with a backup: each destination and what it holds. */
export function assignmentOutcomes(assignments: readonly CopyAssignment[], results: readonly TransferResult[]): AssignmentOutcome[] {
  return assignments.flatMap((a, i) => {
    const r = results[i];
    if (!r) return [];
    const mainErrors = (r.errors ?? []).filter((e) => !e.startsWith(BACKUP_ERROR_PREFIX));
    const mainOk = !r.cancelled && (r.failed_files ?? 0) === 0;
    const skipped = r.skipped_files?.length ?? 0;
    const mainText = r.cancelled
      ? `İptal edildi · ${r.total_files} dosya yazıldı`
      : r.failed_files > 0
        ? `${r.total_files} dosya yazıldı, ${r.failed_files} dosya başarısız`
        : `${r.total_files} dosya · ${formatTransferSize(r.bytes_transferred ?? r.total_bytes ?? 0)}${skipped ? ` · ${skipped} dosya zaten vardı` : ""}`;
    const main: DestinationOutcome = { path: r.dest_path, ok: mainOk, text: mainText, errors: mainOk ? [] : mainErrors, reportPath: r.report_path ?? null };
    const b = r.backup;
    let backup: DestinationOutcome | null = null;
    let note: string | null = null;
    if (b) {
      const bSkipped = b.skipped_files?.length ?? 0;
      const text = b.success
        ? `Yedeklendi · ${formatTransferSize(b.bytes_transferred ?? 0)}${bSkipped ? ` · ${bSkipped} dosya zaten vardı` : ""}`
        : b.failed_files > 0
          ? `${b.failed_files} dosya yedeğe yazılamadı`
          : "Yedeğe yazılamadı";
      backup = { path: b.dest_path, ok: b.success, text, errors: b.success ? [] : (b.errors ?? []), reportPath: b.report_path ?? null };
      if (!b.success && mainOk) note = "Yedekte eksik kalan dosyalar yalnızca ana klasörde.";
    } else if (!r.cancelled) {
      note = "Yedek alınmadı: dosyalar yalnızca ana klasörde.";
    }
    return [{ label: `${a.customer_name} · ${a.task_title}`, main, backup, note }];
  });
}
