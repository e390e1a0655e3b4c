// Assignment entries: one contiguous run of files per shoot task, their completeness, overlap,
// the start button, the free-space need and the request sent to the copy engine.
import type { CopyAssignment, MediaFile } from "@/lib/desktop/types";

export const CUSTOM_TASK = "__custom";

export interface Entry {
  taskId: string | null;
  taskTitle: string;
  customerName: string;
  dueDate: string | null;
  startIndex: number | null;
  endIndex: number | null;
}

export const emptyEntry = (): Entry => ({
  taskId: null,
  taskTitle: "",
  customerName: "",
  dueDate: null,
  startIndex: null,
  endIndex: null,
});

export const isComplete = (e: Entry): boolean =>
  !!e.taskId &&
  e.customerName !== "" &&
  e.taskTitle !== "" &&
  e.startIndex !== null &&
  e.endIndex !== null &&
  e.startIndex <= e.endIndex;

export const isEmpty = (e: Entry): boolean =>
  !e.taskId && e.customerName === "" && e.taskTitle === "" && e.startIndex === null && e.endIndex === null;

export const isPartial = (e: Entry): boolean => !isComplete(e) && !isEmpty(e);

export function overlap(a: Entry, b: Entry): boolean {
  if (a.startIndex === null || a.endIndex === null || b.startIndex === null || b.endIndex === null) return false;
  return a.startIndex <= b.endIndex && b.startIndex <= a.endIndex;
}

export function anyOverlap(entries: readonly Entry[]): boolean {
  for (let i = 0; i < entries.length; i++) {
    for (let j = i + 1; j < entries.length; j++) if (overlap(entries[i]!, entries[j]!)) return true;
  }
  return false;
}

/** Files in one complete entry's range. */
export const rangeCount = (e: Entry): number =>
  e.startIndex !== null && e.endIndex !== null && e.startIndex <= e.endIndex ? e.endIndex - e.startIndex + 1 : 0;

export function rangeBytes(e: Entry, files: readonly MediaFile[]): number {
  if (!rangeCount(e)) return 0;
  let sum = 0;
  for (let i = e.startIndex!; i <= e.endIndex!; i++) sum += files[i]?.size ?? 0;
  return sum;
}

export const completeFileCount = (entries: readonly Entry[]): number =>
  entries.filter(isComplete).reduce((n, e) => n + rangeCount(e), 0);

/** Bytes of every file in complete entries, plus a tenth for folders and sidecars, rounded up. */
export function requiredBytes(entries: readonly Entry[], files: readonly MediaFile[]): number {
  const sum = entries.filter(isComplete).reduce((n, e) => n + rangeBytes(e, files), 0);
  // A tenth more, rounded up, in whole numbers: 3000 * 1.1 in floating point is 3300.0000000000005.
  return Math.ceil((sum * 11) / 10);
}

export type TransferMode = "move" | "copy";

export interface StartButtonInput {
  entries: readonly Entry[];
  baseFolder: string | null;
  copying: boolean;
  cancelling: boolean;
  mode: TransferMode;
}

export interface StartButtonState {
  label: string;
  enabled: boolean;
  /** The button cancels the running transfer instead of starting one. */
  cancels: boolean;
}

const VERB: Record<TransferMode, string> = { copy: "Kopyala", move: "Taşı" };

export function startButton({ entries, baseFolder, copying, cancelling, mode }: StartButtonInput): StartButtonState {
  if (copying) {
    const label = cancelling ? "İptal ediliyor..." : mode === "copy" ? "Kopyalamayı İptal Et" : "Taşımayı İptal Et";
    return { label, enabled: !cancelling, cancels: true };
  }
  const complete = entries.filter(isComplete);
  const partial = entries.some(isPartial);
  const enabled = complete.length > 0 && !partial && !anyOverlap(entries) && !!baseFolder;
  let label: string;
  if (!baseFolder) label = "Önce Ayarlardan Ana Klasör Seçin";
  else if (partial && complete.length > 0) label = "Eksik atamayı tamamlayın veya kaldırın";
  else if (complete.length > 0) label = `${completeFileCount(entries)} Dosyayı ${VERB[mode]}`;
  else label = `${VERB[mode]}mayı Başlat`;
  return { label, enabled, cancels: false };
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** YYMMDD of a moment in the machine's local time. */
export const yymmdd = (d: Date): string => `${pad2(d.getFullYear() % 100)}${pad2(d.getMonth() + 1)}${pad2(d.getDate())}`;

/** The shoot date: the task's due date, else the earliest file time of the range, else today. */
export function datePrefix(e: Entry, files: readonly MediaFile[], now: Date = new Date()): string {
  if (e.dueDate) {
    const due = new Date(e.dueDate);
    if (!Number.isNaN(due.getTime())) return yymmdd(due);
  }
  let earliest: number | null = null;
  if (rangeCount(e)) {
    for (let i = e.startIndex!; i <= e.endIndex!; i++) {
      const t = files[i]?.modified_at;
      if (t !== undefined && (earliest === null || t < earliest)) earliest = t;
    }
  }
  return yymmdd(earliest !== null ? new Date(earliest * 1000) : now);
}

export interface RequestContext {
  files: readonly MediaFile[];
  cardName: string;
  baseFolder: string;
  now?: Date;
}

/** One record per complete entry, in list order. */
export function buildAssignments(entries: readonly Entry[], ctx: RequestContext): CopyAssignment[] {
  return entries.filter(isComplete).map((e) => ({
    task_id: e.taskId ?? "",
    customer_name: e.customerName,
    task_title: e.taskTitle,
    date_prefix: datePrefix(e, ctx.files, ctx.now),
    sd_card_name: ctx.cardName || "SD",
    base_path: ctx.baseFolder,
    start_index: e.startIndex!,
    end_index: e.endIndex!,
  }));
}

/** The folder an entry will land in, as shown under its card (the host cleans the names). */
export function destinationPreview(e: Entry, ctx: RequestContext): string | null {
  if (!e.customerName || !e.taskTitle) return null;
  return `${ctx.baseFolder || "?"}/${e.customerName}/${datePrefix(e, ctx.files, ctx.now)} ${e.taskTitle} - ${ctx.cardName}`;
}

/** Whether `taskId` is a task of the platform (and so gets a transfer comment). */
export const isPlatformTask = (taskId: string | null | undefined): taskId is string =>
  !!taskId && taskId !== CUSTOM_TASK;
