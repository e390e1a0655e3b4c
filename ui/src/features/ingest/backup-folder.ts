// The "Yedek Klasör" preference: a second destination every transfer also writes to; empty
// means none. Kept in web storage beside the proof switch: the host's settings record keeps only
// the keys it knows, so a key added there would be dropped on the next save.
import { useSyncExternalStore } from "react";

export const BACKUP_FOLDER_STORAGE_KEY = "korvanex.backup-folder";
const listeners = new Set<() => void>();

export function backupFolder(storage: Pick<Storage, "getItem"> | null = safeStorage()): string | null {
  try {
    const value = storage?.getItem(BACKUP_FOLDER_STORAGE_KEY)?.trim();
    return value ? value : null;
  } catch {
    return null;
  }
}

/** Sets the folder, or clears it with null. Throws when web storage refuses the write. */
export function setBackupFolder(path: string | null, storage: Pick<Storage, "setItem" | "removeItem"> | null = safeStorage()) {
  if (!storage) throw new Error("Tarayıcı deposu kullanılamıyor");
  try {
    if (path) storage.setItem(BACKUP_FOLDER_STORAGE_KEY, path);
    else storage.removeItem(BACKUP_FOLDER_STORAGE_KEY);
  } finally {
    listeners.forEach((l) => l());
  }
}

export function useBackupFolder(): string | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => backupFolder(),
  );
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
