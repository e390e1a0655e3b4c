// What other parts of the UI may use from media transfer: the settings screen's delivery check,
// the transfer-proof switch and the backup folder.
export { DeliveryVerifyButton } from "./DeliveryVerifyButton";
export { setProofEnabled, useProofEnabled } from "./proof";
export { BACKUP_FOLDER_STORAGE_KEY, setBackupFolder, useBackupFolder } from "./backup-folder";
export { folderConflict } from "./rules/backup";
