// With a backup folder set: both destinations as the screen shows them, with their free space
// and whether they share a disk. Asked again on showing, when the folders or the attached
// volumes change, and after each transfer. Without a backup folder nothing is asked.
import { useEffect, useRef, useState } from "react";
import { getAvailableDiskSpace } from "@/lib/desktop/commands";
import type { Volume } from "@/lib/desktop/types";
import { useScreenActive } from "@/shared/screen-activity";
import { pathsOnSameDevice } from "../host";

export interface DestinationsView {
  baseFolder: string;
  backupFolder: string;
  /** Null while unknown or when the host could not tell. */
  mainFree: number | null;
  backupFree: number | null;
  sameDevice: boolean;
}

const freeSpace = (path: string) => getAvailableDiskSpace(path).catch(() => null);

export function useDestinations(baseFolder: string | null, backupFolder: string | null, volumes: readonly Volume[], copying: boolean) {
  const active = useScreenActive();
  const [view, setView] = useState<DestinationsView | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    if (!baseFolder || !backupFolder) {
      asked.current += 1; // an answer still on its way is for folders no longer set
      setView(null);
      return;
    }
    if (!active || copying) return;
    const ask = ++asked.current;
    setView((v) => (v && v.baseFolder === baseFolder && v.backupFolder === backupFolder ? v : { baseFolder, backupFolder, mainFree: null, backupFree: null, sameDevice: false }));
    void Promise.all([freeSpace(baseFolder), freeSpace(backupFolder), pathsOnSameDevice(baseFolder, backupFolder).catch(() => false)]).then(
      ([mainFree, backupFree, sameDevice]) => {
        if (ask === asked.current) setView({ baseFolder, backupFolder, mainFree, backupFree, sameDevice: sameDevice === true });
      },
    );
  }, [active, baseFolder, backupFolder, volumes, copying]);

  return view;
}
