// What the user is told after a transfer, and the record written on each platform task.
import type { CopyAssignment, CopyResult } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";
import type { TransferResult } from "../host";
import { BACKUP_ERROR_PREFIX } from "./backup-errors";
import { isPlatformTask, type TransferMode } from "./entries";

export type ToastKind = "success" | "info" | "warning" | "error";

export interface Notice {
  kind: ToastKind;
  title: string;
  description?: string;
}

const VERBS: Record<TransferMode, { done: string; had: string }> = {
  copy: { done: "kopyalandı", had: "kopyalanmıştı" },
  move: { done: "taşındı", had: "taşınmıştı" },
};

const list = (r: CopyResult, key: "renamed_files" | "skipped_files" | "source_retained_files" | "sidecar_failed") =>
  r[key] ?? [];

/** The toasts for one transfer's results, in the order they are shown. */
export function reportNotices(results: readonly CopyResult[], mode: TransferMode): Notice[] {
  const { done, had } = VERBS[mode];
  const copied = results.reduce((n, r) => n + (r.total_files ?? 0), 0);
  const failed = results.reduce((n, r) => n + (r.failed_files ?? 0), 0);
  const bytes = results.reduce((n, r) => n + (r.bytes_transferred ?? 0), 0);
  const renamed = results.flatMap((r) => list(r, "renamed_files"));
  const skipped = results.flatMap((r) => list(r, "skipped_files"));
  const retained = results.flatMap((r) => list(r, "source_retained_files"));
  const sidecars = results.flatMap((r) => list(r, "sidecar_failed"));
  // The backup's own errors are told apart (see withBackupNotices), not as the main folder's.
  const errors = results
    .flatMap((r) => r.errors ?? [])
    .filter((e) => !e.startsWith("İptal edildi") && !e.startsWith(BACKUP_ERROR_PREFIX));
  const notices: Notice[] = [];

  if (results.some((r) => r.cancelled)) {
    notices.push({ kind: "warning", title: `İptal edildi · ${copied} dosya ${done}, ${failed} dosya atlandı` });
  } else if (failed > 0) {
    const more = errors.length > 1 ? ` (+${errors.length - 1} hata)` : "";
    notices.push({ kind: "error", title: `${copied} dosya ${done}, ${failed} dosya başarısız`, description: errors.length ? `${errors[0]}${more}` : undefined });
  } else if (copied === 0 && skipped.length > 0) {
    notices.push({ kind: "info", title: `Tüm dosyalar zaten ${had} (${skipped.length} dosya)` });
  } else {
    notices.push({ kind: "success", title: `${copied} dosya ${done} (${formatTransferSize(bytes)})` });
  }

  if (skipped.length > 0 && copied > 0) {
    notices.push({
      kind: "info",
      title: `${skipped.length} dosya zaten ${had}, atlandı`,
      description:
        mode === "copy"
          ? "Bu dosyalar hedefte mevcut, tekrar yazılmadı."
          : "Bu dosyalar kaynakta kaldı; silmek istersen manuel temizle.",
    });
  }
  if (renamed.length > 0) {
    const more = renamed.length > 3 ? ` +${renamed.length - 3} dosya` : "";
    notices.push({
      kind: "warning",
      title: `${renamed.length} dosyanın adı çakıştı, yeniden adlandırıldı`,
      description: `${renamed.slice(0, 3).join(", ")}${more} — hedef klasörde farklı boyutta dosyalar var.`,
    });
  }
  if (retained.length > 0) {
    notices.push({
      kind: "warning",
      title: `${retained.length} dosya hedefe doğrulanarak yazıldı ama karttan silinemedi`,
      description: "Kart yazma korumalı olabilir (kilit anahtarını kontrol edin) — kaynak kopyaları manuel temizleyin.",
    });
  }
  if (sidecars.length > 0) {
    const more = sidecars.length > 3 ? ` +${sidecars.length - 3}` : "";
    notices.push({
      kind: "warning",
      title: `${sidecars.length} yardımcı (sidecar) dosya aktarılamadı`,
      description: `${sidecars.slice(0, 3).join(", ")}${more} — kartı tekrar takıp aktarımı yinelemek eksikleri tamamlar.`,
    });
  }
  return notices;
}

export interface TaskComment {
  taskId: string;
  comment: string;
}

/** One comment per platform task whose assignment moved or found at least one file. */
export function taskComments(
  assignments: readonly CopyAssignment[],
  results: readonly TransferResult[],
  mode: TransferMode,
  userName: string | null | undefined,
): TaskComment[] {
  const comments: TaskComment[] = [];
  assignments.forEach((a, i) => {
    const r = results[i];
    if (!r || !isPlatformTask(a.task_id)) return;
    if ((r.total_files ?? 0) + list(r, "skipped_files").length === 0) return;
    const lines = [
      `📂 Dosyalar ${VERBS[mode].done}`,
      `Kaynak: ${a.sd_card_name} → ${r.dest_path}`,
      `${r.total_files} dosya · ${formatTransferSize(r.bytes_transferred ?? r.total_bytes ?? 0)}`,
    ];
    if (r.failed_files > 0) lines.push(`⚠️ ${r.failed_files} dosya başarısız`);
    if (r.backup?.success) lines.push(`Yedek: ${r.backup.dest_path}`);
    else if (r.backup) lines.push(`⚠️ Yedek klasöre yazılamadı (${r.backup.dest_path})`);
    lines.push(`${mode === "copy" ? "Kopyalayan" : "Taşıyan"}: ${userName || "?"}`);
    comments.push({ taskId: a.task_id, comment: lines.join("\n") });
  });
  return comments;
}

/** The platform tasks a transfer covered: those whose assignment moved or found at least one file. */
export function coveredTasks(assignments: readonly CopyAssignment[], results: readonly CopyResult[]): string[] {
  return assignments.flatMap((a, i) => {
    const r = results[i];
    return r && a.task_id && isPlatformTask(a.task_id) && (r.total_files ?? 0) + list(r, "skipped_files").length > 0 ? [a.task_id] : [];
  });
}

/** The folder to open: that of the first result that moved or found a file. */
export function folderToOpen(results: readonly CopyResult[]): string | null {
  const r = results.find((x) => (x.total_files ?? 0) > 0 || list(x, "skipped_files").length > 0);
  return r?.dest_path ?? null;
}
