// Marking file ranges: the selection mode, plain clicks on files, a shoot's "Seç", and how
// each row of the list is marked.
import type { Entry } from "./entries";

export interface SelectionMode {
  entry: number;
  end: "start" | "end";
}

export const RANGE_ALREADY_SET = "Dosya aralığı zaten seçili. Değiştirmek için İlk/Son Dosya kutusuna tıklayın.";

export interface ClickOutcome {
  entries: Entry[];
  mode: SelectionMode | null;
  /** A text to show instead of a change. */
  notice?: string;
}

const withEnd = (entries: readonly Entry[], i: number, patch: Partial<Entry>): Entry[] =>
  entries.map((e, k) => (k === i ? { ...e, ...patch } : e));

/** A click on file `index`: sets the end the selection mode asks for, else fills the first open end. */
export function clickFile(entries: readonly Entry[], mode: SelectionMode | null, index: number): ClickOutcome {
  if (mode && entries[mode.entry]) {
    const patch = mode.end === "start" ? { startIndex: index } : { endIndex: index };
    return { entries: withEnd(entries, mode.entry, patch), mode: null };
  }
  if (entries.length === 0) return { entries: [...entries], mode };
  const i = entries.findIndex((e) => e.startIndex === null || e.endIndex === null);
  if (i < 0) return { entries: [...entries], mode, notice: RANGE_ALREADY_SET };
  const patch = entries[i]!.startIndex === null ? { startIndex: index } : { endIndex: index };
  return { entries: withEnd(entries, i, patch), mode };
}

/** "Seç" on a shoot: its first and last file become a range. */
export function selectGroup(
  entries: readonly Entry[],
  mode: SelectionMode | null,
  first: number,
  last: number,
): ClickOutcome {
  if (entries.length === 0) return { entries: [...entries], mode };
  let target: number;
  if (mode && entries[mode.entry]) target = mode.entry;
  else {
    const open = entries.findIndex((e) => e.startIndex === null && e.endIndex === null);
    target = open >= 0 ? open : 0;
  }
  return { entries: withEnd(entries, target, { startIndex: first, endIndex: last }), mode: null };
}

export type RowMark = "first" | "last" | "inside" | null;

/** How each row is drawn; the first entry in list order that concerns a row decides. */
export function rowMarks(entries: readonly Entry[], count: number): RowMark[] {
  const marks: RowMark[] = new Array(count).fill(null);
  const decided = new Uint8Array(count);
  for (const e of entries) {
    const set = (i: number, m: RowMark) => {
      if (i >= 0 && i < count && !decided[i]) {
        marks[i] = m;
        decided[i] = 1;
      }
    };
    // Within one entry, its first file wins over its last (a one-file range is "first").
    if (e.startIndex !== null) set(e.startIndex, "first");
    if (e.endIndex !== null) set(e.endIndex, "last");
    if (e.startIndex !== null && e.endIndex !== null) {
      for (let i = e.startIndex + 1; i < e.endIndex; i++) set(i, "inside");
    }
  }
  return marks;
}
