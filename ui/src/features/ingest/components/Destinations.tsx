// With a backup folder set: where a transfer writes (both folders, each with its free space),
// and why the pair may not do.
import { AlertTriangle, FolderInput } from "lucide-react";
import { formatTransferSize } from "@/lib/format";
import type { DestinationsView } from "../hooks/useDestinations";
import { SAME_DEVICE_WARNING } from "../rules/backup";

function Place({ label, path, free, testId }: { label: string; path: string; free: number | null; testId: string }) {
  return (
    <div className="flex min-w-0 items-baseline gap-2" data-testid={testId}>
      <span className="shrink-0 text-muted-foreground">{label}:</span>
      <span className="min-w-0 truncate font-mono text-xs" title={path}>
        {path}
      </span>
      <span className="shrink-0 text-xs text-muted-foreground tabular-nums" data-testid={`${testId}-free`}>
        {free === null ? "boş alan bilinmiyor" : `${formatTransferSize(free)} boş`}
      </span>
    </div>
  );
}

export function Destinations({ view, conflict }: { view: DestinationsView; conflict: string | null }) {
  return (
    <section className="flex flex-wrap items-center gap-x-6 gap-y-1 border-b px-4 py-2 text-sm" aria-label="Hedefler" data-testid="transfer-destinations">
      <FolderInput className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
      <Place label="Ana klasör" path={view.baseFolder} free={view.mainFree} testId="destination-main" />
      <Place label="Yedek klasör" path={view.backupFolder} free={view.backupFree} testId="destination-backup" />
      {conflict ? (
        <p className="flex items-center gap-1 text-xs font-medium text-destructive" role="alert" data-testid="backup-conflict">
          <AlertTriangle className="size-3.5" aria-hidden="true" />
          {conflict}
        </p>
      ) : view.sameDevice ? (
        <p className="flex items-center gap-1 text-xs font-medium text-amber-700 dark:text-amber-400" role="status" data-testid="backup-same-device">
          <AlertTriangle className="size-3.5" aria-hidden="true" />
          {SAME_DEVICE_WARNING}
        </p>
      ) : null}
    </section>
  );
}
