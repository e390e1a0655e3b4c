import { FolderOutput, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import type { MediaFile } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";
import type { ShootTask } from "../api";
import { CUSTOM_TASK, isPartial, rangeBytes, rangeCount, type Entry } from "../rules/entries";
import type { SelectionMode } from "../rules/ranges";

export interface AssignmentCardProps {
  index: number;
  entry: Entry;
  files: readonly MediaFile[];
  tasks: readonly ShootTask[];
  removable: boolean;
  copying: boolean;
  mode: SelectionMode | null;
  destination: string | null;
  onPickTask(index: number, value: string): void;
  onManual(index: number, patch: Partial<Pick<Entry, "customerName" | "taskTitle">>): void;
  onSelectEnd(index: number, end: SelectionMode["end"]): void;
  onRemove(index: number): void;
}

export function AssignmentCard(p: AssignmentCardProps) {
  const { entry: e, index } = p;
  const known = p.tasks.some((t) => t.id === e.taskId);
  const endField = (end: SelectionMode["end"], label: string) => {
    const fileIndex = end === "start" ? e.startIndex : e.endIndex;
    const active = p.mode?.entry === index && p.mode.end === end;
    return (
      <label className="flex min-w-0 flex-1 flex-col gap-1 text-xs">
        <span className="text-muted-foreground">{label}</span>
        <Input
          readOnly
          placeholder="Dosya listesinden seçin"
          value={fileIndex !== null ? (p.files[fileIndex]?.name ?? "") : ""}
          onClick={() => p.onSelectEnd(index, end)}
          onKeyDown={(k) => (k.key === "Enter" || k.key === " ") && p.onSelectEnd(index, end)}
          className={cn(
            "h-8 cursor-pointer font-mono text-xs",
            active && "ring-2 ring-offset-1",
            active && (end === "start" ? "ring-blue-500" : "ring-green-500"),
          )}
        />
      </label>
    );
  };
  const count = rangeCount(e);
  return (
    <div className="rounded-lg border p-3" data-assignment={index + 1}>
      <div className="mb-2 flex items-center justify-between">
        <span className="text-sm font-semibold">Atama {index + 1}</span>
        {p.removable ? (
          <Button variant="ghost" size="icon" className="size-7" aria-label={`Atama ${index + 1} kaldır`} disabled={p.copying} onClick={() => p.onRemove(index)}>
            <X aria-hidden="true" />
          </Button>
        ) : null}
      </div>
      <label className="flex flex-col gap-1 text-xs">
        <span className="text-muted-foreground">Çekim Görevi</span>
        <select
          className="h-8 rounded-md border border-input bg-background px-2 text-sm disabled:opacity-50"
          value={e.taskId ?? ""}
          disabled={p.copying}
          onChange={(ev) => p.onPickTask(index, ev.target.value)}
        >
          <option value="">Görev seçin...</option>
          {p.tasks.map((t) => (
            <option key={t.id} value={t.id}>
              {t.title} — {t.customerName ?? "?"}
            </option>
          ))}
          {e.taskId && e.taskId !== CUSTOM_TASK && !known ? (
            <option value={e.taskId}>
              {e.taskTitle} — {e.customerName || "?"}
            </option>
          ) : null}
          <option value={CUSTOM_TASK}>Manuel giriş...</option>
        </select>
      </label>
      {e.taskId === CUSTOM_TASK ? (
        <div className="mt-2 flex gap-2">
          <label className="flex flex-1 flex-col gap-1 text-xs">
            <span className="text-muted-foreground">Müşteri Adı</span>
            <Input className="h-8" placeholder="Müşteri adı" value={e.customerName} disabled={p.copying} onChange={(ev) => p.onManual(index, { customerName: ev.target.value })} />
          </label>
          <label className="flex flex-1 flex-col gap-1 text-xs">
            <span className="text-muted-foreground">Görev Adı</span>
            <Input className="h-8" placeholder="Çekim görevi adı" value={e.taskTitle} disabled={p.copying} onChange={(ev) => p.onManual(index, { taskTitle: ev.target.value })} />
          </label>
        </div>
      ) : null}
      <div className="mt-2 flex gap-2">
        {endField("start", "İlk Dosya")}
        {endField("end", "Son Dosya")}
      </div>
      <div className="mt-2 flex flex-col gap-1 text-xs">
        {count > 0 ? (
          <span className="text-muted-foreground">
            {count} dosya · {formatTransferSize(rangeBytes(e, p.files))}
          </span>
        ) : e.startIndex !== null && e.endIndex !== null ? (
          <span className="text-destructive">İlk dosya son dosyadan sonra olamaz</span>
        ) : isPartial(e) ? (
          <span className="text-warning">Bu atama eksik — görev ve dosya aralığını tamamlayın ya da kartı kaldırın. Eksik atama varken aktarım başlatılamaz.</span>
        ) : null}
        {p.destination ? (
          <span className="flex items-center gap-1 break-all font-mono text-muted-foreground" data-testid="destination-preview">
            <FolderOutput className="size-3.5 shrink-0" aria-hidden="true" />
            {p.destination}
          </span>
        ) : null}
      </div>
    </div>
  );
}
