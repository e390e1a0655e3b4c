// The assignment entries and the range selection: clicks on files and shoots, task picks, the
// highlighted task. Nothing changes while a transfer runs.
import { useCallback, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import type { ShootTask } from "../api";
import { CUSTOM_TASK, emptyEntry, type Entry } from "../rules/entries";
import { clickFile, selectGroup, type SelectionMode } from "../rules/ranges";
import type { Shoot } from "../rules/shoots";

const fillFromTask = (t: ShootTask): Partial<Entry> => ({
  taskId: t.id,
  customerName: t.customerName ?? "",
  taskTitle: t.title,
  dueDate: t.dueDate,
});

export interface EntriesOptions {
  busy(): boolean;
  tasks: readonly ShootTask[];
}

export function useEntries({ busy, tasks }: EntriesOptions) {
  const [entries, setEntries] = useState<Entry[]>([]);
  const [mode, setMode] = useState<SelectionMode | null>(null);
  const [highlighted, setHighlighted] = useState<string | null>(null);
  // The latest values for the memoised handlers; two clicks can arrive before the next render.
  const latest = useRef({ entries, mode });
  latest.current = { entries, mode };

  const apply = useCallback((next: Entry[], nextMode: SelectionMode | null) => {
    latest.current = { entries: next, mode: nextMode };
    setEntries(next);
    setMode(nextMode);
  }, []);

  /** Replaces the list (a new listing, a finished transfer) and leaves selection mode. */
  const reset = useCallback((next: Entry[]) => apply(next, null), [apply]);

  const onFileClick = useCallback(
    (index: number) => {
      if (busy()) return;
      const out = clickFile(latest.current.entries, latest.current.mode, index);
      if (out.notice) {
        toast.info(out.notice);
        return;
      }
      apply(out.entries, out.mode);
    },
    [apply, busy],
  );

  const onShootSelect = useCallback(
    (shoot: Shoot) => {
      if (busy()) return;
      const out = selectGroup(latest.current.entries, latest.current.mode, shoot.first, shoot.last);
      apply(out.entries, out.mode);
    },
    [apply, busy],
  );

  const patchEntry = (index: number, patch: Partial<Entry>) =>
    setEntries((list) => list.map((e, i) => (i === index ? { ...e, ...patch } : e)));

  const onPickTask = (index: number, value: string) => {
    if (value === "") patchEntry(index, { taskId: null, customerName: "", taskTitle: "", dueDate: null });
    else if (value === CUSTOM_TASK) patchEntry(index, { taskId: CUSTOM_TASK, customerName: "", taskTitle: "", dueDate: null });
    else {
      const t = tasks.find((x) => x.id === value);
      if (!t) return;
      patchEntry(index, fillFromTask(t));
      setHighlighted(t.id);
    }
  };

  const onToggleTask = (t: ShootTask) => {
    if (highlighted === t.id) {
      setHighlighted(null);
      return;
    }
    setHighlighted(t.id);
    if (entries.length === 0) return;
    const free = entries.findIndex((e) => !e.taskId);
    if (free < 0) toast.info('Tüm atamalarda görev seçili. Yeni bir "Atama Ekle" ile devam edin.');
    else patchEntry(free, fillFromTask(t));
  };

  const onSelectEnd = (index: number, end: SelectionMode["end"]) => {
    if (busy()) return;
    setMode({ entry: index, end });
  };

  const onRemove = (index: number) => {
    if (busy() || entries.length <= 1) return;
    setEntries((list) => list.filter((_, i) => i !== index));
    setMode(null);
  };

  const add = () => setEntries((l) => [...l, emptyEntry()]);

  return {
    entries,
    mode,
    highlighted,
    /** The entries as of now, including clicks not yet rendered. */
    current: () => latest.current.entries,
    reset,
    onFileClick,
    onShootSelect,
    onManual: patchEntry,
    onPickTask,
    onToggleTask,
    onSelectEnd,
    onRemove,
    add,
  };
}

export type EntriesState = ReturnType<typeof useEntries>;
