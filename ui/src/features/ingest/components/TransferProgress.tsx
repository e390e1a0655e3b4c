import type { Progress } from "../hooks/useTransfer";

export function TransferProgress({ progress }: { progress: Progress }) {
  const percent = Math.round(progress.percent);
  return (
    <div className="flex flex-col gap-1" data-testid="transfer-progress">
      <div className="flex items-center gap-2 text-xs">
        <span className="min-w-0 flex-1 truncate">
          {progress.assignments > 1 ? `Atama ${progress.assignment}/${progress.assignments} · ` : ""}
          {progress.text}
        </span>
        <span className="tabular-nums">{percent}%</span>
      </div>
      <div className="h-2 overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div className="h-full bg-primary transition-[width]" style={{ width: `${Math.min(100, Math.max(0, progress.percent))}%` }} />
      </div>
      {progress.backupFolder ? (
        // Each file is written to both folders before the bar moves on.
        <dl className="grid grid-cols-[auto_1fr] gap-x-2 text-xs text-muted-foreground" data-testid="transfer-progress-destinations">
          <dt>Ana klasör</dt>
          <dd className="truncate font-mono" title={progress.baseFolder}>
            {progress.baseFolder}
          </dd>
          <dt>Yedek klasör</dt>
          <dd className="truncate font-mono" title={progress.backupFolder}>
            {progress.backupFolder}
          </dd>
        </dl>
      ) : null}
    </div>
  );
}
