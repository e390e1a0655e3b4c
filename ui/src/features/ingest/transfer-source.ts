// The volume a running transfer reads from, shared by the media transfer screen (which sets
// it) and the transfer watcher (which acts when that volume disappears).
let source: string | null = null;

export const runningTransferSource = (): string | null => source;
export const setRunningTransferSource = (path: string | null): void => {
  source = path;
};

// The shoot tasks that a transfer of this run has covered: marking one of them "Aktarıldı" needs
// no question, marking any other does (nothing of it was seen to arrive).
const covered = new Set<string>();

export const taskTransferredThisRun = (taskId: string): boolean => covered.has(taskId);
export const noteTransferredTasks = (taskIds: readonly string[]): void => {
  for (const id of taskIds) covered.add(id);
};
