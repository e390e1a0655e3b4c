// What outlives the media transfer screen: the volume a running transfer reads from (the screen's
// transfer hook claims it, the window-wide transfer watcher drops it when that volume
// disappears) and the shoot tasks covered by a transfer of this run.
export interface TransferStore {
  /** The card the running transfer reads from, or null (none running, or the card is gone). */
  source(): string | null;
  /**
   * Claims the source for one transfer. The returned release clears it only while it is still
   * that transfer's, so a late release never wipes a later claim.
   */
  claim(path: string | null): () => void;
  /** The card is gone: the transfer is being cancelled and needs no watching any more. */
  drop(): void;
  /** Whether a transfer of this run covered the task (marking it then needs no question). */
  covered(taskId: string): boolean;
  noteCovered(taskIds: readonly string[]): void;
}

export function createTransferStore(): TransferStore {
  let current: { path: string | null } | null = null;
  const coveredTasks = new Set<string>();
  return {
    source: () => current?.path ?? null,
    claim(path) {
      const mine = { path };
      current = mine;
      return () => {
        if (current !== mine) return;
        current = null;
      };
    },
    drop() {
      current = null;
    },
    covered: (taskId) => coveredTasks.has(taskId),
    noteCovered(taskIds) {
      for (const id of taskIds) coveredTasks.add(id);
    },
  };
}

/** The one store of the main window. */
export const transferStore = createTransferStore();
