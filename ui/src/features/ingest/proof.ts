// The "Aktarım kanıtı (ASC MHL) ve rapor" preference: on unless the user turned it off. Kept in
// web storage so that the host's settings record stays as it is.
import { useSyncExternalStore } from "react";
import type { CopyResult } from "@/lib/desktop/types";

export const PROOF_STORAGE_KEY = "korvanex.transfer-proof";
const listeners = new Set<() => void>();

export function proofEnabled(storage: Pick<Storage, "getItem"> | null = safeStorage()): boolean {
  try {
    return storage?.getItem(PROOF_STORAGE_KEY) !== "off";
  } catch {
    return true;
  }
}

export function setProofEnabled(on: boolean, storage: Pick<Storage, "setItem"> | null = safeStorage()) {
  try {
    storage?.setItem(PROOF_STORAGE_KEY, on ? "on" : "off");
  } finally {
    listeners.forEach((l) => l());
  }
}

export function useProofEnabled(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => proofEnabled(),
  );
}

/** The report to offer after a transfer: that of the first assignment that wrote one. */
export function reportToOpen(results: readonly CopyResult[]): string | null {
  return results.find((r) => !!r.report_path)?.report_path ?? null;
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
