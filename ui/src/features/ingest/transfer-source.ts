// The volume a running transfer reads from, shared by the media transfer screen (which sets
// it) and the transfer watcher (which acts when that volume disappears).
let source: string | null = null;

export const runningTransferSource = (): string | null => source;
export const setRunningTransferSource = (path: string | null): void => {
  source = path;
};
