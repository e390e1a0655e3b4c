import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { FileText, Lock, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Input } from "@/components/ui/input";
import { Markdown } from "@/components/ui/markdown";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { listBriefings, readBriefing } from "@/lib/desktop/commands";
import type { Briefing } from "@/lib/desktop/types";
import { formatDate } from "@/lib/format/datetime";
import { briefingKeys } from "@/lib/query-keys";
import { useSession } from "@/shared/session-context";
import { useActiveQuery, useScreenActive } from "@/shared/screen-activity";
import { briefingTitle, filterBriefings, isUnread, markSeen, readSeen, type SeenMap } from "./rules";

const ROW_HEIGHT = 60;

// A hidden screen measures 0 px; assume a screenful until it is shown and measured.
const observeRect: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: 600 }));

const showDate = (date: string) => (date ? formatDate(`${date}T12:00:00+03:00`) : "");

// How briefings get here on Linux: a scheduled job of the user (for example a systemd user timer)
// writes them into the folder; the app only reads it.
export const BRIEFINGS_EMPTY_HOW =
  "Brifingleri ajans sahibinin bilgisayarında zamanlanmış bir görev (Linux'ta örneğin bir systemd kullanıcı zamanlayıcısı) üretir ve ~/korvanex-digest klasörüne yazar. Henüz üretilmemişse burası boş kalır.";

function OwnersOnly() {
  return (
    <section className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
      <Lock className="size-8 text-muted-foreground" aria-hidden="true" />
      <h1 className="text-xl font-semibold">Bu alan ajans sahibine özeldir</h1>
      <p className="max-w-md text-sm text-muted-foreground">
        Brifingler ajans sahibinin operasyonel görünümüdür; ekip performansı ve finans verisi taşır.
      </p>
    </section>
  );
}

function BriefingList({
  items,
  shownId,
  seen,
  onSelect,
}: {
  items: Briefing[];
  shownId: string | undefined;
  seen: SeenMap;
  onSelect(id: string): void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    observeElementRect: observeRect,
  });
  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" role="list" aria-label="Brifingler">
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => {
          const b = items[row.index]!;
          const unread = isUnread(b, seen);
          const shown = b.id === shownId;
          return (
            <div
              key={b.id}
              role="listitem"
              className="absolute inset-x-0 px-2"
              style={{ top: row.start, height: ROW_HEIGHT }}
            >
              <button
                type="button"
                onClick={() => onSelect(b.id)}
                aria-current={shown ? "true" : undefined}
                className={cn(
                  "flex h-full w-full items-center gap-2 rounded-md px-3 text-left hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring",
                  shown && "bg-accent",
                )}
              >
                <span
                  className={cn("size-2 shrink-0 rounded-full", unread ? "bg-info" : "bg-transparent")}
                  aria-label={unread ? "okunmamış" : undefined}
                  data-unread={unread ? "true" : undefined}
                />
                <span className="min-w-0 flex-1">
                  <span className={cn("block truncate text-sm", unread && "font-semibold")}>{briefingTitle(b)}</span>
                  <span className="block truncate text-xs text-muted-foreground">{showDate(b.date) || b.id}</span>
                </span>
              </button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function BriefingView({ briefing }: { briefing: Briefing }) {
  const content = useActiveQuery({
    queryKey: briefingKeys.content(briefing.id),
    queryFn: () => readBriefing(briefing.id),
    staleTime: 300_000,
  });
  return (
    <article className="mx-auto flex max-w-3xl flex-col gap-4 p-8">
      <header className="border-b pb-3">
        <h2 className="text-xl font-semibold">{briefingTitle(briefing)}</h2>
        <p className="text-sm text-muted-foreground">{[showDate(briefing.date), briefing.id].filter(Boolean).join(" · ")}</p>
      </header>
      {content.data !== undefined ? (
        <Markdown>{content.data}</Markdown>
      ) : content.isError ? (
        <p className="text-sm text-destructive" role="alert">
          Brifing okunamadı
        </p>
      ) : (
        <div className="flex flex-col gap-2">
          <Skeleton className="h-6 w-2/3" />
          <Skeleton className="h-4 w-full" />
          <Skeleton className="h-4 w-5/6" />
        </div>
      )}
    </article>
  );
}

function Briefings() {
  const active = useScreenActive();
  const [query, setQuery] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [seen, setSeen] = useState<SeenMap>(readSeen);
  const list = useActiveQuery({
    queryKey: briefingKeys.list(),
    queryFn: listBriefings,
    staleTime: 60_000,
    refetchInterval: 300_000,
    refetchOnWindowFocus: "always",
  });
  const all = useMemo(() => list.data ?? [], [list.data]);
  const filtered = useMemo(() => filterBriefings(all, query), [all, query]);
  const shown = filtered.find((b) => b.id === selectedId) ?? filtered[0];
  const unreadCount = all.filter((b) => isUnread(b, seen)).length;

  // Showing a briefing marks its current version read.
  useEffect(() => {
    if (active && shown) setSeen(markSeen(shown));
  }, [active, shown]);

  return (
    <section className="flex h-full min-h-0">
      <aside className="flex w-80 shrink-0 flex-col border-r">
        <header className="flex flex-col gap-3 p-4 pb-3">
          <div className="flex items-baseline justify-between gap-2">
            <h1 className="text-xl font-semibold">Brifingler</h1>
            {unreadCount > 0 ? <span className="text-xs font-medium text-info">{unreadCount} okunmamış</span> : null}
          </div>
          <div className="relative">
            <Search className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
            <Input
              type="search"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Brifing ara..."
              aria-label="Brifing ara"
              className="pl-8"
            />
          </div>
        </header>
        {list.isPending ? (
          <div className="flex flex-col gap-2 p-4">
            <Skeleton className="h-12 w-full" />
            <Skeleton className="h-12 w-full" />
          </div>
        ) : list.isError && list.data === undefined ? (
          <p className="p-4 text-sm text-destructive" role="alert">
            Brifingler okunamadı
          </p>
        ) : filtered.length === 0 && all.length > 0 ? (
          <p className="p-4 text-sm text-muted-foreground">Aramanızla eşleşen brifing yok.</p>
        ) : (
          <BriefingList items={filtered} shownId={shown?.id} seen={seen} onSelect={setSelectedId} />
        )}
      </aside>
      <div className="min-w-0 flex-1 overflow-y-auto">
        {shown ? (
          <BriefingView key={shown.id} briefing={shown} />
        ) : list.isSuccess && all.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
            <FileText className="size-10 text-muted-foreground" aria-hidden="true" />
            <p className="font-medium">Bu makinede brifing yok</p>
            <p className="max-w-md text-sm text-muted-foreground">
              {BRIEFINGS_EMPTY_HOW}
            </p>
          </div>
        ) : null}
      </div>
    </section>
  );
}

export default function BriefingsScreen() {
  const { isOwner } = useSession();
  return isOwner ? <Briefings /> : <OwnersOnly />;
}
