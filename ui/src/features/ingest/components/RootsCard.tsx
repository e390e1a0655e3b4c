import { Info } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { cn } from "@/lib/cn";
import type { MediaRoot } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";

const lastTwo = (path: string) => path.split(/[/\\]+/).filter(Boolean).slice(-2).join("/");

export function RootsCard({
  roots,
  open,
  copying,
  onOpen,
}: {
  roots: readonly MediaRoot[];
  open: string | null;
  copying: boolean;
  onOpen(root: MediaRoot): void;
}) {
  return (
    <section className="rounded-xl border bg-card p-3" aria-label="Medya Klasörleri">
      <h3 className="mb-2 text-sm font-semibold">Medya Klasörleri</h3>
      {roots.length > 1 ? (
        <p className="mb-2 flex gap-2 rounded-md bg-info/10 p-2 text-xs text-info">
          <Info className="mt-0.5 size-3.5 shrink-0" aria-hidden="true" />
          Bu kartta birden fazla klasör var (video ve fotoğraf ayrı olabilir). Her birini ayrı seçip aktarın — birini aktarmak diğerini kapsamaz.
        </p>
      ) : null}
      <div className="flex flex-col gap-1">
        {roots.map((r) => (
          <button
            type="button"
            key={r.path}
            disabled={copying}
            aria-pressed={open === r.path}
            onClick={() => onOpen(r)}
            className={cn(
              "flex items-center gap-2 rounded-md border px-2 py-1.5 text-left text-sm hover:bg-accent disabled:cursor-not-allowed disabled:opacity-60",
              open === r.path && "border-primary bg-primary/5",
            )}
          >
            <Badge variant={r.camera_type.includes("Video") ? "primary" : "muted"}>{r.camera_type}</Badge>
            <span className="min-w-0 flex-1 truncate font-mono text-xs">{lastTwo(r.path)}</span>
            <span className="whitespace-nowrap text-xs text-muted-foreground">
              {r.file_count} dosya · {formatTransferSize(r.total_size)}
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}
