// Host errors about the backup folder carry this prefix in a result's `errors`; the report and
// the backup rules both sort errors by it.
export const BACKUP_ERROR_PREFIX = "Yedek klasör: ";
