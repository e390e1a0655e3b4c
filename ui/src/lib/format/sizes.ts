// Two byte-size formats are in use and they differ on purpose: the media transfer screens
// count KB without decimals and go up to GB; task attachments show one decimal from KB on.

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** Card, file and transfer sizes: "1.5 GB", "12.3 MB", "640 KB", "512 B". */
export function formatTransferSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= KIB) return `${(bytes / KIB).toFixed(0)} KB`;
  return `${bytes} B`;
}

/** Task attachment sizes: "512 B", "1.5 KB", "12.0 MB" (never GB). */
export function formatAttachmentSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}
