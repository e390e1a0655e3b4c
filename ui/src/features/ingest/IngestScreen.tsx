// "Medya Aktarımı": empties a camera card into per-task folders, and into a backup folder too
// when one is set. The host does every file operation; this screen decides what to ask for and
// how to show the answers. Each part lives in its own hook (hooks/): the card and its listing,
// the entries, the transfer, the ejects, the shoot tasks and the destinations; this file only
// composes them.
//
// The screen stays mounted while hidden, so all of its state (card, files, entries, a running
// transfer) survives switching pages. Volume events and the on-show check pause while hidden;
// a running transfer's progress does not (see useTransfer), and its results are reported
// whichever page is shown when the host answers.
import { HardDriveDownload, Plus, Settings } from "lucide-react";
import { useMemo } from "react";
import { Button } from "@/components/ui/button";
import { toast } from "@/components/ui/sonner";
import { openTransferReport } from "@/lib/desktop/commands";
import { formatTransferSize } from "@/lib/format";
import { useSession } from "@/shared/session-context";
import { useNavActions } from "@/shared/navigation";
import { failureText } from "./api";
import { useBackupFolder } from "./backup-folder";
import { AssignmentCard } from "./components/AssignmentCard";
import { Destinations } from "./components/Destinations";
import { FileList } from "./components/FileList";
import { PreviewBox } from "./components/PreviewBox";
import { RootsCard } from "./components/RootsCard";
import { ShootTasksCard } from "./components/ShootTasksCard";
import { TopBar } from "./components/TopBar";
import { TransferOutcomeCard } from "./components/TransferOutcomeCard";
import { TransferProgress } from "./components/TransferProgress";
import { useCardListing } from "./hooks/useCardListing";
import { useDestinations } from "./hooks/useDestinations";
import { useEjects } from "./hooks/useEjects";
import { useEntries } from "./hooks/useEntries";
import { useRunning } from "./hooks/useRunning";
import { useShootTasks } from "./hooks/useShootTasks";
import { useTransfer } from "./hooks/useTransfer";
import { folderConflict } from "./rules/backup";
import { anyOverlap, destinationPreview, type TransferMode } from "./rules/entries";
import { rowMarks } from "./rules/ranges";
import { groupShoots } from "./rules/shoots";

// What each transfer mode does to the card, said beside the switch.
const MODE_HINT: Record<TransferMode, string> = {
  move: "Taşı: dosyalar hedefe yazılıp doğrulanır, sonra karttan silinir.",
  copy: "Kopyala: dosyalar hedefe yazılıp doğrulanır, kartta da kalır.",
};

const openReport = (path: string) => void openTransferReport(path).catch((e) => toast.error(failureText(e)));

export default function IngestScreen() {
  const session = useSession();
  const nav = useNavActions();
  const baseFolder = session.settings.base_folder || null;
  const backupFolder = useBackupFolder();

  const running = useRunning();
  const copying = running.copying;
  const shootTasks = useShootTasks(session.authenticated);
  const tasks = shootTasks.tasks;
  const ejects = useEjects({ busy: running.now });
  const entryState = useEntries({ busy: running.now, tasks });
  const listing = useCardListing({ baseFolder, backupFolder, busy: running.now, resetEntries: entryState.reset, ejects });
  const transfer = useTransfer({
    running,
    baseFolder,
    backupFolder,
    verifySource: !!session.settings.verify_source,
    userName: session.settings.user_name || null,
    entries: entryState,
    listing,
  });
  const destinations = useDestinations(baseFolder, backupFolder, listing.volumes, copying);

  const { entries, mode, highlighted } = entryState;
  const { files, roots, selected, selectedPath, openRootPath, sources, destination, preview } = listing;
  const { button, progress, transferMode } = transfer;
  const shoots = useMemo(() => groupShoots(files), [files]);
  const marks = useMemo(() => rowMarks(entries, files.length), [entries, files.length]);
  const shootsQuery = shootTasks.query;

  const afterEject = (ok: boolean, source: boolean) => {
    if (!ok) return;
    if (source) listing.reset();
    void listing.refreshVolumesQuietly();
  };

  const requestContext = { files, cardName: listing.card, baseFolder: baseFolder ?? "" };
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
        backupDestination={listing.backupDestination}
        cardNameField={listing.cardNameField}
        copying={copying}
        ejecting={ejects.ejecting}
        onChoose={(p) => void listing.chooseVolume(p)}
        onCardName={listing.typeCardName}
        onCardNameDone={listing.finishCardName}
        onRefresh={() => void listing.refreshVolumesQuietly()}
        onEjectSource={() => selected && void ejects.eject(selected, "source").then((ok) => afterEject(ok, true))}
        onEjectDestination={() => destination && void ejects.eject(destination, "destination").then((ok) => afterEject(ok, false))}
        onEjectBackup={() =>
          listing.backupDestination && void ejects.eject(listing.backupDestination, "backup").then((ok) => afterEject(ok, false))
        }
      />
      {destinations ? <Destinations view={destinations} conflict={folderConflict(baseFolder, backupFolder)} /> : null}
      <div className="flex min-h-0 flex-1 gap-4 p-4">
        <div className="flex w-[55%] min-w-0 flex-col gap-4 overflow-y-auto">
          <ShootTasksCard
            tasks={shootsQuery.data}
            loading={shootsQuery.isPending && shootsQuery.fetchStatus !== "idle"}
            error={shootsQuery.isError ? shootsQuery.error : null}
            highlighted={highlighted}
            completing={shootTasks.completing}
            onRefresh={() => void shootsQuery.refetch()}
            onToggle={entryState.onToggleTask}
            onComplete={(t) => void shootTasks.complete(t)}
          />
          <section className="flex flex-col gap-3 rounded-xl border bg-card p-3" aria-label="Atamalar">
            <div className="flex items-center justify-between">
              <h3 className="text-sm font-semibold">Atamalar</h3>
              <Button size="sm" variant="outline" disabled={copying} onClick={entryState.add}>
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
                onPickTask={entryState.onPickTask}
                onManual={entryState.onManual}
                onSelectEnd={entryState.onSelectEnd}
                onRemove={entryState.onRemove}
              />
            ))}
            {progress ? <TransferProgress progress={progress} /> : null}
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
                    onClick={() => transfer.setTransferMode(m)}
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
              onClick={() => (button.cancels ? transfer.cancel() : void transfer.start())}
            >
              {button.label}
            </Button>
            {!baseFolder ? (
              <Button variant="outline" onClick={() => nav.go("settings")}>
                <Settings aria-hidden="true" />
                Ayarları Aç
              </Button>
            ) : null}
            {transfer.outcome ? (
              <TransferOutcomeCard outcome={transfer.outcome} onDismiss={transfer.dismissOutcome} onOpenReport={openReport} />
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
              {roots.length > 0 ? <RootsCard roots={roots} open={openRootPath} copying={copying} onOpen={(r) => void listing.openRoot(r)} /> : null}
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
                  onFileClick={entryState.onFileClick}
                  onShootSelect={entryState.onShootSelect}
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
