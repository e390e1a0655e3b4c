// The version the user chose to skip survives restarts; storage failures count as no value.
export const SKIPPED_VERSION_KEY = "korvanex.skipped-version";

export function readSkippedVersion(): string | null {
  try {
    return window.localStorage.getItem(SKIPPED_VERSION_KEY);
  } catch {
    return null;
  }
}

export function writeSkippedVersion(version: string): void {
  try {
    window.localStorage.setItem(SKIPPED_VERSION_KEY, version);
  } catch {
    // a full or disabled storage only means the offer comes back after a restart
  }
}
