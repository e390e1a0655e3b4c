import { HardDrive, RefreshCw, Usb } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/cn";
import type { Volume } from "@/lib/desktop/types";

export interface TopBarProps {
  sources: readonly Volume[];
  selected: Volume | null;
  selectedPath: string | null;
  destination: Volume | null;
  /** The removable volume that holds the backup folder, when one is set and attached. */
  backupDestination?: Volume | null;
  cardNameField: string;
  copying: boolean;
  /** Volumes whose eject is under way. */
  ejecting: ReadonlySet<string>;
  onChoose(path: string): void;
  onCardName(value: string): void;
  onCardNameDone(): void;
  onRefresh(): void;
  onEjectSource(): void;
  onEjectDestination(): void;
  onEjectBackup?(): void;
}

export function TopBar(p: TopBarProps) {
  const present = !!p.selected && p.sources.some((v) => v.path === p.selected!.path);
  return (
    <div className="flex flex-wrap items-center gap-3 border-b px-4 py-3">
      <span
        className={cn("size-2.5 shrink-0 rounded-full", present ? "bg-green-500" : "bg-muted-foreground/40")}
        aria-hidden="true"
      />
      <HardDrive className="size-4 text-muted-foreground" aria-hidden="true" />
      {p.sources.length === 0 ? (
        <span className="text-sm text-muted-foreground">Harici disk bekleniyor...</span>
      ) : (
        <select
          aria-label="Kaynak disk"
          className="h-9 min-w-44 rounded-md border border-input bg-background px-2 text-sm disabled:opacity-50"
          value={p.selectedPath ?? ""}
          disabled={p.copying}
          onChange={(e) => e.target.value && p.onChoose(e.target.value)}
        >
          <option value="" disabled>
            Disk seçin...
          </option>
          {p.sources.map((v) => (
            <option key={v.path} value={v.path}>
              {v.name}
            </option>
          ))}
        </select>
      )}
      {present ? <Badge variant="success">Bağlı</Badge> : null}
      <label className="flex items-center gap-2 text-sm">
        <span className="whitespace-nowrap text-muted-foreground">SD Kart Adı:</span>
        <Input
          className="h-9 w-40"
          placeholder="Kart adı"
          value={p.cardNameField}
          onChange={(e) => p.onCardName(e.target.value)}
          onBlur={p.onCardNameDone}
        />
      </label>
      <Button variant="outline" size="sm" onClick={p.onRefresh}>
        <RefreshCw aria-hidden="true" />
        Yenile
      </Button>
      <div className="ml-auto flex items-center gap-2">
        {present ? (
          <Button
            variant="outline"
            size="sm"
            disabled={p.copying || p.ejecting.has(p.selected!.path)}
            onClick={p.onEjectSource}
          >
            <Usb aria-hidden="true" />
            Kaynak Diski Güvenle Çıkar
          </Button>
        ) : null}
        {p.destination ? (
          <Tooltip>
            <TooltipTrigger asChild>
              <Button
                variant="outline"
                size="sm"
                disabled={p.copying || p.ejecting.has(p.destination.path)}
                onClick={p.onEjectDestination}
              >
                <Usb aria-hidden="true" />
                Hedefi Çıkar
              </Button>
            </TooltipTrigger>
            <TooltipContent>Hedef diski güvenle çıkar ({p.destination.name})</TooltipContent>
          </Tooltip>
        ) : null}
        {p.backupDestination && p.backupDestination.path !== p.destination?.path ? (
          <Tooltip>
            <TooltipTrigger asChild>
              <Button
                variant="outline"
                size="sm"
                disabled={p.copying || p.ejecting.has(p.backupDestination.path)}
                onClick={p.onEjectBackup}
              >
                <Usb aria-hidden="true" />
                Yedeği Çıkar
              </Button>
            </TooltipTrigger>
            <TooltipContent>Yedek diski güvenle çıkar ({p.backupDestination.name})</TooltipContent>
          </Tooltip>
        ) : null}
      </div>
    </div>
  );
}
