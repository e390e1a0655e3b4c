import { CheckCheck, RefreshCw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { formatDate } from "@/lib/format";
import { userErrorText } from "@/lib/error-text";
import type { ShootTask } from "../api";

export function ShootTasksCard({
  tasks,
  loading,
  error,
  highlighted,
  completing,
  onRefresh,
  onToggle,
  onComplete,
}: {
  tasks: readonly ShootTask[] | undefined;
  loading: boolean;
  /** A failed read (offline, a server error): not the same as an empty list. */
  error: unknown;
  highlighted: string | null;
  completing: string | null;
  onRefresh(): void;
  onToggle(task: ShootTask): void;
  onComplete(task: ShootTask): void;
}) {
  return (
    <section className="rounded-xl border bg-card p-3" aria-label="Çekim Görevleri">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="text-sm font-semibold">Çekim Görevleri</h3>
        <Button variant="ghost" size="icon" className="size-7" aria-label="Çekim görevlerini yenile" title="Çekim görevlerini yenile" onClick={onRefresh}>
          <RefreshCw aria-hidden="true" />
        </Button>
      </div>
      <div className="max-h-[200px] overflow-y-auto">
        {loading ? (
          <div className="flex flex-col gap-2" aria-busy="true">
            {[0, 1, 2].map((i) => (
              <Skeleton key={i} className="h-10 w-full" />
            ))}
          </div>
        ) : error && !tasks ? (
          <div className="flex flex-col items-center gap-2 py-4 text-center text-sm">
            <p role="alert" className="text-destructive">
              Çekim görevleri yüklenemedi: {userErrorText(error)}
            </p>
            <Button size="sm" variant="outline" onClick={onRefresh}>
              Tekrar dene
            </Button>
          </div>
        ) : !tasks || tasks.length === 0 ? (
          <div className="py-4 text-center text-sm">
            <p className="font-medium">Aktarım bekleyen çekim görevi yok</p>
            <p className="text-xs text-muted-foreground">Çekim görevleri "Çekildi" durumuna alındığında burada görünecek</p>
          </div>
        ) : (
          <ul className="flex flex-col gap-1">
            {tasks.map((t) => (
              <li
                key={t.id}
                className={cn(
                  "flex items-center gap-2 rounded-md border px-2 py-1.5",
                  highlighted === t.id ? "border-primary bg-primary/10" : "hover:bg-accent",
                )}
              >
                <button
                  type="button"
                  className="min-w-0 flex-1 text-left"
                  aria-pressed={highlighted === t.id}
                  onClick={() => onToggle(t)}
                >
                  <span className="block truncate text-sm font-medium">{t.title}</span>
                  <span className="block truncate text-xs text-muted-foreground">
                    {t.customerName ?? "Müşteri belirtilmemiş"}
                    {t.projectName ? ` · ${t.projectName}` : ""}
                    {t.dueDate ? ` · ${formatDate(t.dueDate)}` : ""}
                  </span>
                </button>
                <Button size="sm" variant="outline" disabled={completing === t.id} onClick={() => onComplete(t)}>
                  <CheckCheck aria-hidden="true" />
                  Aktarımı Tamamla
                </Button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
