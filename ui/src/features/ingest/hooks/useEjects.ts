// Safe ejects of the card, the destination drive and the backup drive. Each eject is tracked by
// its volume: the busy mark lasts as long as the eject call, so it clears however the volume goes
// (also while the screen is hidden and its events paused). A volume ejected successfully stays
// in `ejected` until its "volume-unmounted" arrives or a listing shows it back, so its own
// unmount is no "Disk çıkarıldı" error.
import { useCallback, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { ejectVolume } from "@/lib/desktop/commands";
import type { Volume } from "@/lib/desktop/types";
import { messageDialog } from "@/lib/desktop/window";
import { failureText } from "../api";

export type EjectKind = "source" | "destination" | "backup";

const QUESTION: Record<EjectKind, (name: string) => { title: string; message: string }> = {
  source: (name) => ({ title: "Diski Çıkar", message: `"${name}" güvenle çıkarılsın mı?` }),
  destination: (name) => ({
    title: "Hedef Diski Çıkar",
    message: `Hedef disk "${name}" güvenle çıkarılsın mı? Yeni aktarım için tekrar takmanız gerekir.`,
  }),
  backup: (name) => ({
    title: "Yedek Diski Çıkar",
    message: `Yedek disk "${name}" güvenle çıkarılsın mı? Yeni aktarım için tekrar takmanız gerekir.`,
  }),
};

const FAILURE: Record<EjectKind, string> = {
  source: "Disk çıkarılamadı",
  destination: "Hedef disk çıkarılamadı",
  backup: "Yedek disk çıkarılamadı",
};

export function useEjects({ busy }: { busy(): boolean }) {
  const [ejecting, setEjecting] = useState<ReadonlySet<string>>(() => new Set());
  const ejectingRef = useRef(new Set<string>());
  const ejected = useRef(new Set<string>());

  const mark = (path: string, on: boolean) => {
    if (on) ejectingRef.current.add(path);
    else ejectingRef.current.delete(path);
    setEjecting(new Set(ejectingRef.current));
  };

  /** Asks, then ejects; true once the volume is out. */
  const eject = async (volume: Volume, kind: EjectKind): Promise<boolean> => {
    if (busy() || ejectingRef.current.has(volume.path)) return false;
    const confirmed = await messageDialog({ ...QUESTION[kind](volume.name), okLabel: "Çıkar", cancelLabel: "İptal" }).catch(() => false);
    if (!confirmed || busy()) return false;
    mark(volume.path, true);
    try {
      await ejectVolume(volume.path);
      ejected.current.add(volume.path);
      mark(volume.path, false);
      toast.success(`${volume.name} güvenle çıkarıldı`);
      return true;
    } catch (e) {
      mark(volume.path, false);
      toast.error(`${FAILURE[kind]}: ${failureText(e)}`);
      return false;
    }
  };

  /** An unmount this screen caused (or is causing): true, and it is no longer awaited. */
  const ownUnmount = useCallback((path: string): boolean => {
    if (!ejected.current.has(path) && !ejectingRef.current.has(path)) return false;
    ejected.current.delete(path);
    return true;
  }, []);

  /** A volume listed again was re-inserted: its next unmount is a real one. */
  const noteListed = useCallback((list: readonly Volume[]) => {
    for (const path of ejected.current) if (list.some((v) => v.path === path)) ejected.current.delete(path);
  }, []);

  return { ejecting, eject, ownUnmount, noteListed };
}

export type Ejects = ReturnType<typeof useEjects>;
