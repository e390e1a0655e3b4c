// After a transfer with a backup: per assignment, what each destination holds.
import { CheckCircle2, FileText, X, XCircle } from "lucide-react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/cn";
import type { TransferOutcome } from "../hooks/useTransfer";
import type { DestinationOutcome } from "../rules/backup";

function Destination({ label, d, onOpenReport }: { label: string; d: DestinationOutcome; onOpenReport(path: string): void }) {
  const Icon = d.ok ? CheckCircle2 : XCircle;
  return (
    <div className="flex flex-col gap-0.5">
      <div className="flex items-center gap-1.5 text-xs">
        <Icon className={cn("size-3.5 shrink-0", d.ok ? "text-green-600 dark:text-green-400" : "text-destructive")} aria-hidden="true" />
        <span className="font-medium">{label}:</span>
        <span className={d.ok ? "" : "text-destructive"}>{d.text}</span>
        {d.reportPath ? (
          <Button variant="ghost" size="sm" className="ml-auto h-6 px-2 text-xs" onClick={() => onOpenReport(d.reportPath!)} aria-label={`${label} raporunu aç`}>
            <FileText aria-hidden="true" />
            Rapor
          </Button>
        ) : null}
      </div>
      <p className="truncate pl-5 font-mono text-[11px] text-muted-foreground" title={d.path}>
        {d.path}
      </p>
      {d.errors.length > 0 ? (
        <ul className="pl-5 text-[11px] text-destructive">
          {d.errors.slice(0, 3).map((e, i) => (
            <li key={i} className="break-all">
              {e}
            </li>
          ))}
          {d.errors.length > 3 ? <li>+{d.errors.length - 3} hata</li> : null}
        </ul>
      ) : null}
    </div>
  );
}

export function TransferOutcomeCard({
  outcome,
  onDismiss,
  onOpenReport,
}: {
  outcome: TransferOutcome;
  onDismiss(): void;
  onOpenReport(path: string): void;
}) {
  return (
    <section className="flex flex-col gap-2 rounded-lg border p-3" aria-label="Son aktarım" data-testid="transfer-outcome">
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">Son aktarım</h4>
        <Button variant="ghost" size="sm" className="h-6 px-1" aria-label="Son aktarımı kapat" onClick={onDismiss}>
          <X aria-hidden="true" />
        </Button>
      </div>
      {outcome.assignments.map((a, i) => (
        <div key={i} className="flex flex-col gap-1.5 border-t pt-2" data-testid="transfer-outcome-assignment">
          <p className="truncate text-xs font-semibold">{a.label}</p>
          <Destination label="Ana klasör" d={a.main} onOpenReport={onOpenReport} />
          {a.backup ? <Destination label="Yedek klasör" d={a.backup} onOpenReport={onOpenReport} /> : null}
          {a.note ? <p className="text-xs text-amber-700 dark:text-amber-400">{a.note}</p> : null}
        </div>
      ))}
    </section>
  );
}
