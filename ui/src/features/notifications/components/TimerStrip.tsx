// The running work timer at the top of the notifications window, with a stop button.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { emitEvent } from "@/lib/desktop/events";
import { userErrorText } from "@/lib/error-text";
import { formatElapsed } from "@/lib/format/ages";
import { taskKeys, timerKeys } from "@/lib/query-keys";
import { api, type ActiveTimer } from "../api/procedures";
import { activeTimerQuery } from "../api/queries";

const startMs = (t: ActiveTimer) => (t.startedAt instanceof Date ? t.startedAt : new Date(t.startedAt)).getTime();

function Clock({ timer }: { timer: ActiveTimer }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(id);
  }, []);
  return (
    <span className="font-mono text-sm tabular-nums" data-testid="timer-clock">
      {formatElapsed(now - startMs(timer))}
    </span>
  );
}

export function TimerStrip({ enabled }: { enabled: boolean }) {
  const client = useQueryClient();
  const timer = useQuery({ ...activeTimerQuery(), enabled });
  const [stopping, setStopping] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const t = timer.data;
  if (!t) return null;

  const stop = async () => {
    setStopping(true);
    setError(null);
    try {
      await api.tasks.stopTimer({ logId: t.id });
      void client.invalidateQueries({ queryKey: timerKeys.all });
      void client.invalidateQueries({ queryKey: taskKeys.all });
      void emitEvent("timer-stopped", {}).catch(() => undefined);
    } catch (e) {
      setError(`Sayaç durdurulamadı: ${userErrorText(e)}`);
    } finally {
      setStopping(false);
    }
  };

  return (
    <div className="border-b bg-destructive/10 px-4 py-2" role="status" aria-label="Çalışan sayaç">
      <div className="flex items-center gap-3">
        <span className="relative flex size-2.5 shrink-0">
          <span className="absolute inline-flex size-full animate-ping rounded-full bg-destructive opacity-60" />
          <span className="relative inline-flex size-2.5 rounded-full bg-destructive" />
        </span>
        <span className="min-w-0 flex-1 truncate text-sm font-medium">{t.taskTitle}</span>
        <Clock timer={t} />
        <Button size="sm" variant="destructive" disabled={stopping} onClick={() => void stop()}>
          Durdur
        </Button>
      </div>
      {error ? <p className="mt-1 text-xs text-destructive">{error}</p> : null}
    </div>
  );
}
