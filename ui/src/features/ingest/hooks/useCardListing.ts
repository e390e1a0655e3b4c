// The attached volumes, the chosen card, its media roots and the open root's files. Volume
// events and the on-show check pause while the screen is hidden (useActiveEvent / useOnShow).
// Every new listing replaces the entries through `resetEntries`.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import {
  detectMediaRoots,
  generateThumbnail,
  generateVideoFrame,
  listMediaFiles,
  listVolumes,
  videoDuration,
} from "@/lib/desktop/commands";
import type { MediaFile, MediaRoot, Volume } from "@/lib/desktop/types";
import { useActiveEvent, useOnShow } from "@/shared/screen-activity";
import { failureText } from "../api";
import { HoverPreview } from "../preview";
import { emptyEntry, type Entry } from "../rules/entries";
import { cardName, destinationVolume, liesOn, sourceVolumes } from "../rules/volumes";
import type { Ejects } from "./useEjects";

const sameListing = (a: readonly MediaFile[], b: readonly MediaFile[]) =>
  a.length === b.length && a.every((f, i) => f.path === b[i]!.path && f.size === b[i]!.size);

const previewHost = {
  thumbnail: (path: string, size: number) => generateThumbnail(path, size),
  duration: (path: string) => videoDuration(path),
  frame: (path: string, t: number) => generateVideoFrame(path, t),
};

export interface CardListingOptions {
  baseFolder: string | null;
  backupFolder: string | null;
  busy(): boolean;
  resetEntries(entries: Entry[]): void;
  ejects: Pick<Ejects, "ownUnmount" | "noteListed">;
}

export function useCardListing({ baseFolder, backupFolder, busy, resetEntries, ejects }: CardListingOptions) {
  const { noteListed, ownUnmount } = ejects;
  const [volumes, setVolumes] = useState<Volume[]>([]);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [roots, setRoots] = useState<MediaRoot[]>([]);
  const [openRootPath, setOpenRootPath] = useState<string | null>(null);
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [typedName, setTypedName] = useState<string | null>(null);
  const generation = useRef(0);
  const preview = useMemo(() => new HoverPreview(previewHost), []);

  // Neither the base folder's drive nor the backup's is a card.
  const sources = useMemo(
    () => sourceVolumes(volumes, baseFolder).filter((v) => !backupFolder || !liesOn(backupFolder, v.path)),
    [volumes, baseFolder, backupFolder],
  );
  const destination = useMemo(() => destinationVolume(volumes, baseFolder), [volumes, baseFolder]);
  const backupDestination = useMemo(() => destinationVolume(volumes, backupFolder), [volumes, backupFolder]);
  const selected = volumes.find((v) => v.path === selectedPath) ?? null;
  const card = cardName(typedName, selected);

  const latest = useRef({ files, selectedPath, openRootPath });
  latest.current = { files, selectedPath, openRootPath };

  const refreshVolumes = useCallback(async () => {
    const list = await listVolumes();
    noteListed(list);
    setVolumes(list);
    return list;
  }, [noteListed]);
  // For the background checks: a failed listing leaves the shown volumes as they are.
  const refreshVolumesQuietly = useCallback(() => refreshVolumes().catch(() => null), [refreshVolumes]);

  const clearCard = useCallback(() => {
    preview.clearCaches();
    setTypedName(null);
    setRoots([]);
    setOpenRootPath(null);
    setFiles([]);
    resetEntries([]);
  }, [preview, resetEntries]);

  const reset = useCallback(() => {
    generation.current += 1;
    setSelectedPath(null);
    clearCard();
  }, [clearCard]);

  const openRoot = useCallback(
    async (root: MediaRoot) => {
      if (busy()) return;
      const gen = ++generation.current;
      setOpenRootPath(root.path);
      setFiles([]);
      resetEntries([]);
      try {
        const list = await listMediaFiles(root.path);
        if (gen !== generation.current) return;
        setFiles(list);
        resetEntries([emptyEntry()]);
      } catch (e) {
        if (gen === generation.current) toast.error("Dosyalar listelenemedi", { description: failureText(e) });
      }
    },
    [busy, resetEntries],
  );

  const chooseVolume = useCallback(
    async (path: string) => {
      if (busy()) return;
      const gen = ++generation.current;
      clearCard();
      setSelectedPath(path);
      try {
        const found = await detectMediaRoots(path);
        if (gen !== generation.current) return;
        setRoots(found);
        if (found.length === 1) void openRoot(found[0]!);
      } catch (e) {
        if (gen === generation.current) toast.error("Medya klasörleri algılanamadı", { description: failureText(e) });
      }
    },
    [busy, clearCard, openRoot],
  );

  /** Lists the open root again after a transfer; the entries start over. */
  const relist = useCallback(async () => {
    const root = latest.current.openRootPath;
    if (!root) return;
    try {
      const list = await listMediaFiles(root);
      if (latest.current.openRootPath !== root) return;
      setFiles(list);
      resetEntries(list.length ? [emptyEntry()] : []);
    } catch {
      // the old list stays; the next showing of the screen compares again
    }
  }, [resetEntries]);

  useOnShow(() => {
    void (async () => {
      const list = await refreshVolumesQuietly();
      if (!list) return;
      const { selectedPath: sel, openRootPath: root, files: shown } = latest.current;
      if (sel && !list.some((v) => v.path === sel)) {
        toast.warning("Seçili disk artık bağlı değil, sayfa sıfırlandı");
        reset();
        return;
      }
      if (!sel || !root || busy()) return;
      try {
        const fresh = await listMediaFiles(root);
        if (latest.current.openRootPath !== root || busy() || sameListing(shown, fresh)) return;
        preview.clearCaches();
        setFiles(fresh);
        resetEntries(fresh.length ? [emptyEntry()] : []);
        toast.warning("Kart içeriği değişmiş — dosya listesi tazelendi, atamalar sıfırlandı");
      } catch {
        // the list on screen stays; the next showing checks again
      }
    })();
  });

  useActiveEvent("volume-mounted", (payload) => {
    void (async () => {
      const list = await refreshVolumesQuietly();
      if (!list) return;
      if (!payload || !list.some((v) => v.path === payload.path)) return;
      if (baseFolder && liesOn(baseFolder, payload.path)) return;
      if (backupFolder && liesOn(backupFolder, payload.path)) return;
      if (latest.current.selectedPath) {
        toast.info(`Yeni disk algılandı: ${payload.name}`, { description: "Geçmek için üstteki listeden seçin." });
      } else {
        toast.success(`Yeni disk algılandı: ${payload.name}`);
        void chooseVolume(payload.path);
      }
    })();
  });

  useActiveEvent("volume-unmounted", (payload) => {
    if (!payload) return;
    const wasSelected = payload.path === latest.current.selectedPath;
    // A card pulled during a transfer is the watcher's to report.
    if (!ownUnmount(payload.path) && !(wasSelected && busy())) toast.error(`Disk çıkarıldı: ${payload.name}`);
    if (wasSelected) reset();
    void refreshVolumesQuietly();
  });

  useEffect(() => () => preview.leave(), [preview]);

  return {
    volumes,
    sources,
    destination,
    backupDestination,
    selected,
    selectedPath,
    roots,
    openRootPath,
    files,
    card,
    /** What the card name field shows: the typed name, else the volume's label. */
    cardNameField: typedName ?? selected?.label ?? "",
    preview,
    /** The listing as of now, for steps that continue after awaits. */
    current: () => latest.current,
    refreshVolumesQuietly,
    chooseVolume,
    openRoot,
    reset,
    relist,
    typeCardName: (v: string) => setTypedName(v === "" ? null : v),
    finishCardName: () => setTypedName((v) => (v?.trim() ? v.trim() : null)),
  };
}

export type CardListing = ReturnType<typeof useCardListing>;
