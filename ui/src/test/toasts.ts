// sonner removes a dismissed toast 200 ms later from a timer it never clears. Should that timer
// outlive the test file's environment, its state update meets no `window` and fails the run.
// Files that dismiss toasts wait it out once, at the end.
export const TOAST_REMOVAL_MS = 200;

export function waitForToastRemoval(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, TOAST_REMOVAL_MS + 50));
}
