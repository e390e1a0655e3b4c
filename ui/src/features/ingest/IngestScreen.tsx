// "Medya Aktarımı": empties a camera card into per-task folders. The host does every file
// operation; this screen decides what to ask for and how to show the answers.
//
// The screen stays mounted while hidden, so all of its state (card, files, entries, a running
// transfer) survives switching pages. Volume events and the on-show check pause while hidden
// (useActiveEvent / useOnShow). The "copy-progress" subscription deliberately does not: it is
// opened by the transfer itself and lives exactly as long as that transfer, so progress keeps
// arriving while the user looks at another page, and the results are reported whichever page
// is shown when the host answers.
import { useQueryClient } from "@tanstack/react-query";
import { HardDriveDownload, Plus, Settings } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { toast } from "@/components/ui/sonner";
import {
  cancelCopy,
  copyAssignments,
  detectMediaRoots,
  ejectVolume,
  generateThumbnail,
  generateVideoFrame,
  getAvailableDiskSpace,
  listMediaFiles,
  listVolumes,
  openFolderInFinder,
  openTransferReport,
  videoDuration,
} from "@/lib/desktop/commands";
import { listenEvent } from "@/lib/desktop/events";
import type { CopyAssignment, CopyResult, MediaFile, MediaRoot, Volume } from "@/lib/desktop/types";
import { messageDialog } from "@/lib/desktop/window";
import { userErrorText } from "@/lib/error-text";
import { formatTransferSize } from "@/lib/format";
import { taskKeys } from "@/lib/query-keys";
import { useSession } from "@/shared/session-context";
import { useNavActions } from "@/shared/navigation";
import { useActiveEvent, useActiveQuery, useOnShow } from "@/shared/screen-activity";
import { addTaskComment, failureText, listShoots, markTransferred, SHOOTS_INPUT, type ShootTask } from "./api";
import { AssignmentCard } from "./components/AssignmentCard";
import { FileList } from "./components/FileList";
import { PreviewBox } from "./components/PreviewBox";
import { RootsCard } from "./components/RootsCard";
import { ShootTasksCard } from "./components/ShootTasksCard";
import { TopBar } from "./components/TopBar";
import { proofEnabled, reportToOpen } from "./proof";
import { HoverPreview } from "./preview";
import {
  anyOverlap,
  buildAssignments,
  completeFileCount,
  CUSTOM_TASK,
  destinationPreview,
  emptyEntry,
  isComplete,
  requiredBytes,
  startButton,
  type Entry,
  type TransferMode,
} from "./rules/entries";
import { clickFile, rowMarks, selectGroup, type SelectionMode } from "./rules/ranges";
import { coveredTasks, folderToOpen, reportNotices, taskComments, type Notice } from "./rules/report";
import { groupShoots, type Shoot } from "./rules/shoots";
import { cardName, destinationVolume, liesOn, sourceVolumes } from "./rules/volumes";
import { noteTransferredTasks, setRunningTransferSource, taskTransferredThisRun } from "./transfer-source";

interface Progress {
  percent: number;
  text: string;
  assignment: number;
  assignments: number;
}

const showNotice = (n: Notice) => toast[n.kind](n.title, n.description ? { description: n.description } : undefined);

const sameListing = (a: readonly MediaFile[], b: readonly MediaFile[]) =>
  a.length === b.length && a.every((f, i) => f.path === b[i]!.path && f.size === b[i]!.size);

const previewHost = {
  thumbnail: (path: string, size: number) => generateThumbnail(path, size),
  duration: (path: string) => videoDuration(path),
  frame: (path: string, t: number) => generateVideoFrame(path, t),
};

// What each transfer mode does to the card, said beside the switch.
const MODE_HINT: Record<TransferMode, string> = {
  move: "Taşı: dosyalar hedefe yazılıp doğrulanır, sonra karttan silinir.",
  copy: "Kopyala: dosyalar hedefe yazılıp doğrulanır, kartta da kalır.",
};

export default function IngestScreen() {
  const session = useSession();
  const nav = useNavActions();
  const queryClient = useQueryClient();
  const baseFolder = session.settings.base_folder || null;

  const [volumes, setVolumes] = useState<Volume[]>([]);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [roots, setRoots] = useState<MediaRoot[]>([]);
  const [openRootPath, setOpenRootPath] = useState<string | null>(null);
  const [files, setFiles] = useState<MediaFile[]>([]);
  const [entries, setEntries] = useState<Entry[]>([]);
  const [mode, setMode] = useState<SelectionMode | null>(null);
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [transferMode, setTransferMode] = useState<TransferMode>("move");
  const [copying, setCopying] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  // Each eject by its volume: the busy mark lasts as long as the eject call, so it clears
  // however the volume goes (also while the screen is hidden and its events paused). A volume
  // ejected successfully stays in `ejected` until its "volume-unmounted" arrives or a listing
  // shows it back, so its own unmount is no "Disk çıkarıldı" error.
  const [ejecting, setEjecting] = useState<ReadonlySet<string>>(() => new Set());
  const [typedName, setTypedName] = useState<string | null>(null);
  const [completing, setCompleting] = useState<string | null>(null);
  const generation = useRef(0);
  const ejectingRef = useRef(new Set<string>());
  const ejected = useRef(new Set<string>());
  const markEjecting = (path: string, on: boolean) => {
    if (on) ejectingRef.current.add(path);
    else ejectingRef.current.delete(path);
    setEjecting(new Set(ejectingRef.current));
  };
  const copyingRef = useRef(false);
  const preview = useMemo(() => new HoverPreview(previewHost), []);

  const shootsQuery = useActiveQuery({
    queryKey: taskKeys.shoots(SHOOTS_INPUT),
    queryFn: ({ signal }) => listShoots(signal),
    enabled: session.authenticated,
  });
  const tasks = shootsQuery.data ?? [];

  const sources = useMemo(() => sourceVolumes(volumes, baseFolder), [volumes, baseFolder]);
  const destination = useMemo(() => destinationVolume(volumes, baseFolder), [volumes, baseFolder]);
  const selected = volumes.find((v) => v.path === selectedPath) ?? null;
  const card = cardName(typedName, selected);
  const shoots = useMemo(() => groupShoots(files), [files]);
  const marks = useMemo(() => rowMarks(entries, files.length), [entries, files.length]);
  const button = startButton({ entries, baseFolder, copying, cancelling, mode: transferMode });

  // The latest values, for handlers that must stay stable (the memoised list) and for the
  // steps of a transfer that continue after awaits.
  const latest = useRef({ entries, mode, files, selectedPath, openRootPath, copying, tasks, highlighted });
  latest.current = { entries, mode, files, selectedPath, openRootPath, copying, tasks, highlighted };

  const refreshVolumes = useCallback(async () => {
    const list = await listVolumes();
    // Back again (re-inserted): its next unmount is a real one.
    for (const path of ejected.current) if (list.some((v) => v.path === path)) ejected.current.delete(path);
    setVolumes(list);
    return list;
  }, []);
  // For the background checks: a failed listing leaves the shown volumes as they are.
  const refreshVolumesQuietly = useCallback(() => refreshVolumes().catch(() => null), [refreshVolumes]);

  const clearCard = useCallback(() => {
    preview.clearCaches();
    setTypedName(null);
    setRoots([]);
    setOpenRootPath(null);
    setFiles([]);
    setEntries([]);
    setMode(null);
  }, [preview]);

  const reset = useCallback(() => {
    generation.current += 1;
    setSelectedPath(null);
    clearCard();
  }, [clearCard]);

  const openRoot = useCallback(async (root: MediaRoot) => {
    if (copyingRef.current) return;
    const gen = ++generation.current;
    setOpenRootPath(root.path);
    setFiles([]);
    setEntries([]);
    setMode(null);
    try {
      const list = await listMediaFiles(root.path);
      if (gen !== generation.current) return;
      setFiles(list);
      setEntries([emptyEntry()]);
    } catch (e) {
      if (gen === generation.current) toast.error("Dosyalar listelenemedi", { description: failureText(e) });
    }
  }, []);

  const chooseVolume = useCallback(
    async (path: string) => {
      if (copyingRef.current) return;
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
    [clearCard, openRoot],
  );

  // ---- Showing the screen and volume events (both paused while hidden) ----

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
      if (!sel || !root || copyingRef.current) return;
      try {
        const fresh = await listMediaFiles(root);
        if (latest.current.openRootPath !== root || copyingRef.current || sameListing(shown, fresh)) return;
        preview.clearCaches();
        setFiles(fresh);
        setEntries(fresh.length ? [emptyEntry()] : []);
        setMode(null);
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
    if (ejected.current.has(payload.path) || ejectingRef.current.has(payload.path)) {
      ejected.current.delete(payload.path);
    } else if (!(wasSelected && copyingRef.current)) {
      // A card pulled during a transfer is the watcher's to report.
      toast.error(`Disk çıkarıldı: ${payload.name}`);
    }
    if (wasSelected) reset();
    void refreshVolumesQuietly();
  });

  // ---- Marking ranges ----

  const onFileClick = useCallback((index: number) => {
    const { entries: current, mode: m, copying: busy } = latest.current;
    if (busy) return;
    const out = clickFile(current, m, index);
    if (out.notice) {
      toast.info(out.notice);
      return;
    }
    // Two clicks can arrive before the next render: the second must see the first.
    latest.current = { ...latest.current, entries: out.entries, mode: out.mode };
    setEntries(out.entries);
    setMode(out.mode);
  }, []);

  const onShootSelect = useCallback((shoot: Shoot) => {
    const { entries: current, mode: m, copying: busy } = latest.current;
    if (busy) return;
    const out = selectGroup(current, m, shoot.first, shoot.last);
    latest.current = { ...latest.current, entries: out.entries, mode: out.mode };
    setEntries(out.entries);
    setMode(out.mode);
  }, []);

  const patchEntry = (index: number, patch: Partial<Entry>) =>
    setEntries((list) => list.map((e, i) => (i === index ? { ...e, ...patch } : e)));

  const fillFromTask = (t: ShootTask): Partial<Entry> => ({
    taskId: t.id,
    customerName: t.customerName ?? "",
    taskTitle: t.title,
    dueDate: t.dueDate,
  });

  const onPickTask = (index: number, value: string) => {
    if (value === "") patchEntry(index, { taskId: null, customerName: "", taskTitle: "", dueDate: null });
    else if (value === CUSTOM_TASK) patchEntry(index, { taskId: CUSTOM_TASK, customerName: "", taskTitle: "", dueDate: null });
    else {
      const t = tasks.find((x) => x.id === value);
      if (!t) return;
      patchEntry(index, fillFromTask(t));
      setHighlighted(t.id);
    }
  };

  const onToggleTask = (t: ShootTask) => {
    if (highlighted === t.id) {
      setHighlighted(null);
      return;
    }
    setHighlighted(t.id);
    if (entries.length === 0) return;
    const free = entries.findIndex((e) => !e.taskId);
    if (free < 0) toast.info('Tüm atamalarda görev seçili. Yeni bir "Atama Ekle" ile devam edin.');
    else patchEntry(free, fillFromTask(t));
  };

  const onCompleteTask = async (t: ShootTask) => {
    // Nothing of this task came through a transfer here: a slip of the pointer must not mark it.
    if (!taskTransferredThisRun(t.id)) {
      const confirmed = await messageDialog({
        title: "Aktarımı Tamamla",
        message: `Bu oturumda "${t.title}" için aktarım yapılmadı. "${t.title}" aktarılmış olarak işaretlensin mi?`,
        okLabel: "Aktarıldı Olarak İşaretle",
        cancelLabel: "İptal",
      }).catch(() => false);
      if (!confirmed) return;
    }
    setCompleting(t.id);
    try {
      await markTransferred(t.id);
      toast.success('Durum "Aktarıldı" olarak güncellendi');
      void queryClient.invalidateQueries({ queryKey: taskKeys.all });
    } catch (e) {
      toast.error("Durum değiştirilemedi", { description: userErrorText(e) });
    } finally {
      setCompleting(null);
    }
  };

  const onSelectEnd = (index: number, end: SelectionMode["end"]) => {
    if (copying) return;
    setMode({ entry: index, end });
  };

  const onRemove = (index: number) => {
    if (copying || entries.length <= 1) return;
    setEntries((list) => list.filter((_, i) => i !== index));
    setMode(null);
  };

  // ---- The transfer ----

  const reportResults = async (results: CopyResult[], assignments: CopyAssignment[], kind: TransferMode) => {
    noteTransferredTasks(coveredTasks(assignments, results));
    reportNotices(results, kind).forEach(showNotice);
    const report = reportToOpen(results);
    if (report) {
      toast.info("Aktarım raporu hazır", {
        duration: 15000,
        action: { label: "Raporu Aç", onClick: () => void openTransferReport(report).catch((e) => toast.error(failureText(e))) },
      });
    }
    for (const c of taskComments(assignments, results, kind, session.settings.user_name || null)) {
      try {
        await addTaskComment(c.taskId, c.comment);
      } catch (e) {
        console.error("Failed to add the transfer comment to the task:", e);
        toast.error("Göreve yorum eklenemedi", {
          description: "Dosyalar aktarıldı ama aktarım kaydı yazılamadı — bağlantı yenilenince web panelinden manuel ekleyin.",
        });
      }
    }
    const folder = folderToOpen(results);
    if (folder) openFolderInFinder(folder).catch(() => undefined);
    const root = latest.current.openRootPath;
    if (!root) return;
    try {
      const list = await listMediaFiles(root);
      if (latest.current.openRootPath !== root) return;
      setFiles(list);
      setEntries(list.length ? [emptyEntry()] : []);
      setMode(null);
    } catch {
      // the old list stays; the next showing of the screen compares again
    }
  };

  const start = async () => {
    const st = latest.current;
    if (copyingRef.current || !baseFolder || !button.enabled || button.cancels) return;
    const kind = transferMode;
    const count = completeFileCount(st.entries);
    const required = requiredBytes(st.entries, st.files);
    try {
      const available = await getAvailableDiskSpace(baseFolder);
      if (available < required) {
        toast.error("Hedef diskte yeterli alan yok", {
          description: `Gerekli ~${formatTransferSize(required)}, mevcut ${formatTransferSize(available)}.`,
        });
        return;
      }
    } catch (e) {
      console.error("Disk space check failed:", e);
    }
    const confirmed = await messageDialog(
      kind === "copy"
        ? {
            title: "Kopyalama Onayı",
            message: `${count} dosya kaynaktan kopyalanacak (kaynak dosyalar SD'de kalır). Devam edilsin mi?`,
            okLabel: "Kopyala",
            cancelLabel: "İptal",
          }
        : {
            title: "Taşıma Onayı",
            message: `${count} dosya kaynaktan taşınacak (kaynak silinir). Devam edilsin mi?`,
            okLabel: "Taşı",
            cancelLabel: "İptal",
          },
    ).catch(() => false);
    if (!confirmed || copyingRef.current) return;

    const now = latest.current;
    // The card can be pulled while the question is open: then there is nothing left to send.
    if (now.selectedPath !== st.selectedPath || !now.entries.some(isComplete)) return;
    copyingRef.current = true;
    setCopying(true);
    setProgress(null);
    const complete = now.entries.filter(isComplete);
    setEntries(complete);
    setMode(null);
    setRunningTransferSource(now.selectedPath);
    const assignments = buildAssignments(complete, { files: now.files, cardName: card, baseFolder });
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listenEvent("copy-progress", (p) => {
        if (!p) return;
        setProgress({
          percent: p.percent,
          text: p.done ? "Tamamlandı!" : `${p.file_name} (${p.file_index + 1}/${p.total_files})`,
          assignment: p.assignment_index + 1,
          assignments: assignments.length,
        });
      }).catch(() => null);
      let results: CopyResult[] | null = null;
      try {
        results = await copyAssignments({
          allFiles: now.files,
          assignments,
          keepSource: kind === "copy",
          verifySource: !!session.settings.verify_source,
          proof: proofEnabled(),
        });
      } catch (e) {
        toast.error(`${kind === "copy" ? "Kopyalama" : "Taşıma"} hatası: ${failureText(e)}`);
      }
      if (results) await reportResults(results, assignments, kind);
    } finally {
      setRunningTransferSource(null);
      copyingRef.current = false;
      setCopying(false);
      setCancelling(false);
      setProgress(null);
      unlisten?.();
    }
  };

  const cancel = () => {
    if (!copyingRef.current || cancelling) return;
    setCancelling(true);
    cancelCopy().catch(() => undefined);
  };

  // ---- Ejecting ----

  const eject = async (volume: Volume, asDestination: boolean) => {
    if (copyingRef.current || ejectingRef.current.has(volume.path)) return;
    const confirmed = await messageDialog(
      asDestination
        ? {
            title: "Hedef Diski Çıkar",
            message: `Hedef disk "${volume.name}" güvenle çıkarılsın mı? Yeni aktarım için tekrar takmanız gerekir.`,
            okLabel: "Çıkar",
            cancelLabel: "İptal",
          }
        : { title: "Diski Çıkar", message: `"${volume.name}" güvenle çıkarılsın mı?`, okLabel: "Çıkar", cancelLabel: "İptal" },
    ).catch(() => false);
    if (!confirmed || copyingRef.current) return;
    markEjecting(volume.path, true);
    try {
      await ejectVolume(volume.path);
      ejected.current.add(volume.path);
      markEjecting(volume.path, false);
      toast.success(`${volume.name} güvenle çıkarıldı`);
      if (!asDestination) reset();
      void refreshVolumesQuietly();
    } catch (e) {
      markEjecting(volume.path, false);
      toast.error(`${asDestination ? "Hedef disk çıkarılamadı" : "Disk çıkarılamadı"}: ${failureText(e)}`);
    }
  };

  useEffect(() => () => preview.leave(), [preview]);

  const requestContext = { files, cardName: card, baseFolder: baseFolder ?? "" };
  const overlap = anyOverlap(entries);
  const totalBytes = useMemo(() => files.reduce((n, f) => n + f.size, 0), [files]);
  const selectionText =
    mode === null ? null : mode.end === "start" ? "Dosya listesinden İLK dosyayı seçin" : "Dosya listesinden SON dosyayı seçin";

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="ingest-screen">
      <div className="flex items-baseline gap-3 px-4 pt-4">
        <h1 className="text-xl font-semibold tracking-tight">Medya Aktarımı</h1>
        <p className="text-sm text-muted-foreground">Kamera kartındaki dosyaları çekim görevlerine ayırıp ana klasöre aktarın.</p>
      </div>
      <TopBar
        sources={sources}
        selected={selected}
        selectedPath={selectedPath}
        destination={destination}
        cardNameField={typedName ?? selected?.label ?? ""}
        copying={copying}
        ejecting={ejecting}
        onChoose={(p) => void chooseVolume(p)}
        onCardName={(v) => setTypedName(v === "" ? null : v)}
        onCardNameDone={() => setTypedName((v) => (v?.trim() ? v.trim() : null))}
        onRefresh={() => void refreshVolumesQuietly()}
        onEjectSource={() => selected && void eject(selected, false)}
        onEjectDestination={() => destination && void eject(destination, true)}
      />
      <div className="flex min-h-0 flex-1 gap-4 p-4">
        <div className="flex w-[55%] min-w-0 flex-col gap-4 overflow-y-auto">
          <ShootTasksCard
            tasks={shootsQuery.data}
            loading={shootsQuery.isPending && shootsQuery.fetchStatus !== "idle"}
            error={shootsQuery.isError ? shootsQuery.error : null}
            highlighted={highlighted}
            completing={completing}
            onRefresh={() => void shootsQuery.refetch()}
            onToggle={onToggleTask}
            onComplete={(t) => void onCompleteTask(t)}
          />
          <section className="flex flex-col gap-3 rounded-xl border bg-card p-3" aria-label="Atamalar">
            <div className="flex items-center justify-between">
              <h3 className="text-sm font-semibold">Atamalar</h3>
              <Button size="sm" variant="outline" disabled={copying} onClick={() => setEntries((l) => [...l, emptyEntry()])}>
                <Plus aria-hidden="true" />
                Atama Ekle
              </Button>
            </div>
            {entries.map((e, i) => (
              <AssignmentCard
                key={i}
                index={i}
                entry={e}
                files={files}
                tasks={tasks}
                removable={entries.length > 1}
                copying={copying}
                mode={mode}
                destination={destinationPreview(e, requestContext)}
                onPickTask={onPickTask}
                onManual={(index, patch) => patchEntry(index, patch)}
                onSelectEnd={onSelectEnd}
                onRemove={onRemove}
              />
            ))}
            {progress ? (
              <div className="flex flex-col gap-1" data-testid="transfer-progress">
                <div className="flex items-center gap-2 text-xs">
                  <span className="min-w-0 flex-1 truncate">
                    {progress.assignments > 1 ? `Atama ${progress.assignment}/${progress.assignments} · ` : ""}
                    {progress.text}
                  </span>
                  <span className="tabular-nums">{Math.round(progress.percent)}%</span>
                </div>
                <div className="h-2 overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={Math.round(progress.percent)} aria-valuemin={0} aria-valuemax={100}>
                  <div className="h-full bg-primary transition-[width]" style={{ width: `${Math.min(100, Math.max(0, progress.percent))}%` }} />
                </div>
              </div>
            ) : null}
            {overlap ? (
              <p className="text-xs text-destructive">
                Atamalar arasında örtüşen dosya aralıkları var. Her dosya yalnızca bir atamaya ait olmalıdır.
              </p>
            ) : null}
            {!copying ? (
              <div className="flex items-center gap-3">
              <div className="flex shrink-0 gap-1 self-start rounded-md bg-muted p-1" role="radiogroup" aria-label="Aktarım türü" aria-describedby="transfer-mode-hint">
                {(["move", "copy"] as const).map((m) => (
                  <button
                    key={m}
                    type="button"
                    role="radio"
                    aria-checked={transferMode === m}
                    onClick={() => setTransferMode(m)}
                    className={
                      transferMode === m
                        ? "rounded px-3 py-1 text-sm font-medium bg-background shadow-sm"
                        : "rounded px-3 py-1 text-sm text-muted-foreground"
                    }
                  >
                    {m === "move" ? "Taşı" : "Kopyala"}
                  </button>
                ))}
              </div>
              <p id="transfer-mode-hint" className="text-xs text-muted-foreground">
                {MODE_HINT[transferMode]}
              </p>
              </div>
            ) : null}
            <Button
              data-testid="start-transfer"
              variant={button.cancels ? "destructive" : "default"}
              disabled={!button.enabled}
              onClick={() => (button.cancels ? cancel() : void start())}
            >
              {button.label}
            </Button>
            {!baseFolder ? (
              <Button variant="outline" onClick={() => nav.go("settings")}>
                <Settings aria-hidden="true" />
                Ayarları Aç
              </Button>
            ) : null}
          </section>
        </div>
        <div className="flex w-[45%] min-w-0 flex-col gap-4">
          {!selectedPath ? (
            <div className="m-auto flex max-w-sm flex-col items-center gap-3 text-center" data-testid="ingest-empty">
              <HardDriveDownload className="size-10 text-muted-foreground" aria-hidden="true" />
              {sources.length === 0 ? (
                <>
                  <p className="font-medium">Kamera kartı bağlı değil</p>
                  <p className="text-sm text-muted-foreground">
                    Kartı kart okuyucuya takın; disk birkaç saniye içinde yukarıdaki listede görünür ve kendiliğinden seçilir.
                  </p>
                </>
              ) : (
                <p className="text-sm text-muted-foreground">Harici disk bağlayın veya yukarıdan bir disk seçin</p>
              )}
              {!baseFolder ? (
                <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed p-3">
                  <p className="text-sm">
                    Aktarılan dosyalar ana klasörün altına yazılır. Henüz bir ana klasör seçmediniz.
                  </p>
                  <Button size="sm" onClick={() => nav.go("settings")}>
                    <Settings aria-hidden="true" />
                    Ana Klasörü Ayarlardan Seçin
                  </Button>
                </div>
              ) : null}
            </div>
          ) : roots.length === 0 && files.length === 0 ? (
            <div className="m-auto text-center">
              <p className="text-sm font-medium">Bu diskte medya klasörü bulunamadı</p>
              <p className="text-xs text-muted-foreground">DCIM, M4ROOT gibi kamera klasörleri aranıyor</p>
            </div>
          ) : (
            <>
              {roots.length > 0 ? <RootsCard roots={roots} open={openRootPath} copying={copying} onOpen={(r) => void openRoot(r)} /> : null}
              <section className="flex min-h-0 flex-1 flex-col rounded-xl border bg-card" aria-label="Dosyalar">
                <div className="flex items-center justify-between border-b px-3 py-2">
                  <h3 className="text-sm font-semibold">Dosyalar</h3>
                  <span className="text-xs text-muted-foreground">
                    {files.length} dosya · {formatTransferSize(totalBytes)}
                  </span>
                </div>
                {selectionText ? (
                  <p className="border-b bg-primary/10 px-3 py-1.5 text-xs font-medium text-primary">{selectionText}</p>
                ) : null}
                <FileList
                  files={files}
                  shoots={shoots}
                  marks={marks}
                  disabled={copying}
                  preview={preview}
                  onFileClick={onFileClick}
                  onShootSelect={onShootSelect}
                />
              </section>
            </>
          )}
        </div>
      </div>
      <PreviewBox preview={preview} />
    </div>
  );
}
