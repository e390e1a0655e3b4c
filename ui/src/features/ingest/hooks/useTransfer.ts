// One transfer from start to report: the space check on each destination, the confirmation,
// the request, progress, cancelling, and what the user is told afterwards. The "copy-progress"
// subscription is opened by the transfer itself and lives exactly as long as it does, so
// progress keeps arriving while another page is shown.
import { useState } from "react";
import { toast } from "@/components/ui/sonner";
import { cancelCopy, getAvailableDiskSpace, openFolderInFinder, openTransferReport } from "@/lib/desktop/commands";
import { listenEvent } from "@/lib/desktop/events";
import type { CopyAssignment } from "@/lib/desktop/types";
import { messageDialog } from "@/lib/desktop/window";
import { addTaskComment, failureText } from "../api";
import { copyTransfer, pathsOnSameDevice, type TransferResult } from "../host";
import { proofEnabled, reportToOpen } from "../proof";
import { assignmentOutcomes, folderConflict, spaceShortfall, withBackupNotices, type AssignmentOutcome } from "../rules/backup";
import { buildAssignments, completeFileCount, isComplete, requiredBytes, startButton, type TransferMode } from "../rules/entries";
import { coveredTasks, folderToOpen, reportNotices, taskComments, type Notice } from "../rules/report";
import { transferStore } from "../transfer-store";
import type { CardListing } from "./useCardListing";
import type { EntriesState } from "./useEntries";
import type { Running } from "./useRunning";

export interface Progress {
  percent: number;
  text: string;
  assignment: number;
  assignments: number;
  /** Where the running transfer writes. */
  baseFolder: string;
  backupFolder: string | null;
}

export interface TransferOutcome {
  mode: TransferMode;
  assignments: AssignmentOutcome[];
}

const showNotice = (n: Notice) => toast[n.kind](n.title, n.description ? { description: n.description } : undefined);

const CONFIRM: Record<TransferMode, { title: string; okLabel: string; message: (count: number) => string }> = {
  copy: { title: "Kopyalama Onayı", okLabel: "Kopyala", message: (n) => `${n} dosya kaynaktan kopyalanacak (kaynak dosyalar SD'de kalır).` },
  move: { title: "Taşıma Onayı", okLabel: "Taşı", message: (n) => `${n} dosya kaynaktan taşınacak (kaynak silinir).` },
};

export interface TransferOptions {
  running: Running;
  baseFolder: string | null;
  backupFolder: string | null;
  verifySource: boolean;
  userName: string | null;
  entries: Pick<EntriesState, "entries" | "current" | "reset">;
  listing: Pick<CardListing, "current" | "card" | "relist">;
}

export function useTransfer({ running, baseFolder, backupFolder, verifySource, userName, entries, listing }: TransferOptions) {
  const [transferMode, setTransferMode] = useState<TransferMode>("move");
  const [cancelling, setCancelling] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [outcome, setOutcome] = useState<TransferOutcome | null>(null);
  const button = startButton({ entries: entries.entries, baseFolder, copying: running.copying, cancelling, mode: transferMode });

  const reportResults = async (results: TransferResult[], assignments: CopyAssignment[], kind: TransferMode, backup: string | null) => {
    transferStore.noteCovered(coveredTasks(assignments, results));
    withBackupNotices(reportNotices(results, kind), results, !!backup).forEach(showNotice);
    const report = reportToOpen(results);
    if (report) {
      toast.info("Aktarım raporu hazır", {
        duration: 15000,
        action: { label: "Raporu Aç", onClick: () => void openTransferReport(report).catch((e) => toast.error(failureText(e))) },
      });
    }
    setOutcome(backup ? { mode: kind, assignments: assignmentOutcomes(assignments, results) } : null);
    for (const c of taskComments(assignments, results, kind, userName)) {
      try {
        await addTaskComment(c.taskId, c.comment);
      } catch (e) {
        console.error("Failed to add the transfer comment to the task:", e);
        toast.error("Göreve yorum eklenemedi", {
          description: "Dosyalar aktarıldı ama aktarım kaydı yazılamadı — bağlantı yenilenince web panelinden manuel ekleyin.",
        });
      }
    }
    const folder = folderToOpen(results);
    if (folder) openFolderInFinder(folder).catch(() => undefined);
    await listing.relist();
  };

  /** Refuses (with a notice) when a destination lacks room; a failed check lets the transfer go. */
  const roomFor = async (required: number, base: string, backup: string | null): Promise<boolean> => {
    const free = (path: string) =>
      getAvailableDiskSpace(path).catch((e) => {
        console.error("Disk space check failed:", e);
        return null;
      });
    const mainFree = await free(base);
    const backupCheck = backup
      ? { path: backup, free: await free(backup), sameDevice: (await pathsOnSameDevice(base, backup).catch(() => false)) === true }
      : null;
    const refusal = spaceShortfall({ required, baseFolder: base, mainFree, backup: backupCheck });
    if (refusal) showNotice(refusal);
    return !refusal;
  };

  const start = async () => {
    const base = baseFolder;
    const backup = backupFolder;
    const card = listing.card;
    const st = { entries: entries.current(), ...listing.current() };
    if (running.now() || !base || !button.enabled || button.cancels) return;
    const conflict = folderConflict(base, backup);
    if (conflict) {
      toast.error(conflict, { description: "Ayarlardan başka bir yedek klasör seçin." });
      return;
    }
    const kind = transferMode;
    const count = completeFileCount(st.entries);
    if (!(await roomFor(requiredBytes(st.entries, st.files), base, backup))) return;
    const confirm = CONFIRM[kind];
    const confirmed = await messageDialog({
      title: confirm.title,
      message: `${confirm.message(count)}${backup ? ` Dosyalar yedek klasöre de yazılacak (${backup}).` : ""} Devam edilsin mi?`,
      okLabel: confirm.okLabel,
      cancelLabel: "İptal",
    }).catch(() => false);
    if (!confirmed || running.now()) return;

    const now = { entries: entries.current(), ...listing.current() };
    // The card can be pulled while the question is open: then there is nothing left to send.
    if (now.selectedPath !== st.selectedPath || !now.entries.some(isComplete)) return;
    running.set(true);
    setProgress(null);
    setOutcome(null);
    const complete = now.entries.filter(isComplete);
    entries.reset(complete);
    const release = transferStore.claim(now.selectedPath);
    const assignments = buildAssignments(complete, { files: now.files, cardName: card, baseFolder: base });
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listenEvent("copy-progress", (p) => {
        if (!p) return;
        setProgress({
          percent: p.percent,
          text: p.done ? "Tamamlandı!" : `${p.file_name} (${p.file_index + 1}/${p.total_files})`,
          assignment: p.assignment_index + 1,
          assignments: assignments.length,
          baseFolder: base,
          backupFolder: backup,
        });
      }).catch(() => null);
      let results: TransferResult[] | null = null;
      try {
        results = await copyTransfer({
          allFiles: now.files,
          assignments,
          keepSource: kind === "copy",
          verifySource,
          proof: proofEnabled(),
          backupBasePath: backup,
        });
      } catch (e) {
        toast.error(`${kind === "copy" ? "Kopyalama" : "Taşıma"} hatası: ${failureText(e)}`);
      }
      if (results) await reportResults(results, assignments, kind, backup);
    } finally {
      release();
      running.set(false);
      setCancelling(false);
      setProgress(null);
      unlisten?.();
    }
  };

  const cancel = () => {
    if (!running.now() || cancelling) return;
    setCancelling(true);
    cancelCopy().catch(() => undefined);
  };

  return {
    transferMode,
    setTransferMode,
    cancelling,
    progress,
    button,
    outcome,
    dismissOutcome: () => setOutcome(null),
    start,
    cancel,
  };
}
