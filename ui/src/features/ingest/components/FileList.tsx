// The card's files, virtualised: a card can hold thousands. Memoised on its own inputs so that
// progress updates of a running transfer never redraw it; the list element carries the count
// of its renders (data-renders) for the benchmark.
import { useVirtualizer } from "@tanstack/react-virtual";
import { File, Film, Image as ImageIcon, Music } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, type MouseEvent } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/cn";
import type { MediaFile } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";
import type { HoverPreview } from "../preview";
import type { RowMark } from "../rules/ranges";
import { shootSpan, type Shoot } from "../rules/shoots";

const FILE_ROW = 32;
const HEADER_ROW = 40;

type Item = { kind: "header"; shoot: Shoot } | { kind: "file"; index: number };

const KIND_ICON = { photo: ImageIcon, video: Film, audio: Music } as const;

export interface FileListProps {
  files: readonly MediaFile[];
  shoots: readonly Shoot[];
  marks: readonly RowMark[];
  disabled: boolean;
  preview: HoverPreview;
  onFileClick(index: number): void;
  onShootSelect(shoot: Shoot): void;
}

let renders = 0;

interface RowProps {
  file: MediaFile;
  index: number;
  mark: RowMark | undefined;
  top: number;
  preview: HoverPreview;
  onFileClick(index: number): void;
}

const pointer = (e: MouseEvent<HTMLElement>) => {
  const rect = e.currentTarget.getBoundingClientRect();
  return { x: e.clientX, y: e.clientY, fraction: rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0 };
};

// A row keeps its place while the list scrolls, so only the rows that come into view render.
const FileRow = memo(function FileRow({ file, index, mark, top, preview, onFileClick }: RowProps) {
  const Icon = KIND_ICON[file.kind as keyof typeof KIND_ICON] ?? File;
  return (
    <button
      type="button"
      style={{ position: "absolute", top: 0, left: 0, right: 0, height: FILE_ROW, transform: `translateY(${top}px)` }}
      data-file-row={index}
      data-mark={mark ?? undefined}
      onClick={() => onFileClick(index)}
      onMouseEnter={(e) => {
        const p = pointer(e);
        preview.enter(file, p.x, p.y);
      }}
      onMouseMove={(e) => {
        const p = pointer(e);
        preview.move(file, p.x, p.y, p.fraction);
      }}
      onMouseLeave={() => preview.leave()}
      className={cn(
        "flex w-full items-center gap-3 px-3 text-left text-sm hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring",
        mark === "first" && "ring-2 ring-blue-500 ring-inset",
        mark === "last" && "ring-2 ring-green-500 ring-inset",
        mark === "inside" && "bg-primary/10",
      )}
    >
      <span className="w-12 shrink-0 text-right text-xs text-muted-foreground tabular-nums">{index + 1}</span>
      <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
      <span className="min-w-0 flex-1 truncate font-mono text-xs">{file.name}</span>
      <span className="shrink-0 text-xs text-muted-foreground tabular-nums">{formatTransferSize(file.size)}</span>
    </button>
  );
});

export const FileList = memo(function FileList({ files, shoots, marks, disabled, preview, onFileClick, onShootSelect }: FileListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // With one shoot there are no headers and the rows are the files themselves: no per-file
  // item objects for a card of thousands.
  const headed = shoots.length > 1;
  const items = useMemo<Item[] | null>(() => {
    if (!headed) return null;
    const out: Item[] = [];
    for (const shoot of shoots) {
      out.push({ kind: "header", shoot });
      for (let i = shoot.first; i <= shoot.last; i++) out.push({ kind: "file", index: i });
    }
    return out;
  }, [headed, shoots]);
  const itemAt = (i: number): Item => (items ? items[i]! : { kind: "file", index: i });
  const estimateSize = useCallback((i: number) => (items?.[i]?.kind === "header" ? HEADER_ROW : FILE_ROW), [items]);

  const virtualizer = useVirtualizer({
    count: items ? items.length : files.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    overscan: 12,
    initialRect: { width: 600, height: 600 },
  });

  useEffect(() => {
    renders += 1;
    if (scrollRef.current) scrollRef.current.dataset.renders = String(renders);
  });

  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid="file-list" onMouseLeave={() => preview.leave()}>
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((v) => {
          const item = itemAt(v.index);
          if (item.kind === "header") {
            const s = item.shoot;
            const style = { position: "absolute" as const, top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` };
            return (
              <div key={`h${s.number}`} style={style} className="flex items-center gap-2 border-b bg-muted/60 px-3 text-xs" data-shoot-header={s.number}>
                <Badge variant="info">Çekim {s.number}</Badge>
                <span className="truncate text-muted-foreground">{shootSpan(s.startedAt, s.endedAt)}</span>
                <span className="ml-auto whitespace-nowrap text-muted-foreground">
                  {s.count} dosya · {formatTransferSize(s.bytes)}
                </span>
                <Button size="sm" variant="outline" className="h-6 px-2" disabled={disabled} onClick={() => onShootSelect(s)}>
                  Seç
                </Button>
              </div>
            );
          }
          const file = files[item.index]!;
          return (
            <FileRow
              key={file.path}
              file={file}
              index={item.index}
              mark={marks[item.index]}
              top={v.start}
              preview={preview}
              onFileClick={onFileClick}
            />
          );
        })}
      </div>
    </div>
  );
});
