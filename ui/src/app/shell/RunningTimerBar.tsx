// The running work timer above every screen (the tray's title shows it too): which task, how
// long, a way to the task and a stop button. Shown only while a timer runs.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Square, Timer } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { emitEvent } from "@/lib/desktop/events";
import { userErrorText } from "@/lib/error-text";
import { formatElapsed } from "@/lib/format/ages";
import { taskKeys, timerKeys } from "@/lib/query-keys";
import { api, type ActiveTimer } from "@/features/notifications/api/procedures";
import { activeTimerQuery } from "@/features/notifications/api/queries";
import { formatMinutes } from "@/lib/format";
import { useSession } from "@/shared/session-context";
import { useNavActions } from "@/shared/navigation";

const startMs = (t: ActiveTimer) => new Date(t.startedAt).getTime();

function Elapsed({ timer }: { timer: ActiveTimer }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(id);
  }, []);
  return <span className="font-mono tabular-nums">{formatElapsed(now - startMs(timer))}</span>;
}

export function RunningTimerBar() {
  const { authenticated } = useSession();
  const { openTask } = useNavActions();
  const client = useQueryClient();
  const timer = useQuery({ ...activeTimerQuery(), enabled: authenticated });
  const [stopping, setStopping] = useState(false);
  const t = timer.data;
  if (!authenticated || !t) return null;

  const stop = async () => {
    setStopping(true);
    try {
      const answer = await api.tasks.stopTimer({ logId: t.id });
      toast.success(`Sayaç durduruldu — ${formatMinutes(answer?.minutes ?? 0)}`);
      void client.invalidateQueries({ queryKey: timerKeys.all });
      void client.invalidateQueries({ queryKey: taskKeys.all });
      emitEvent("timer-stopped", {}).catch(() => undefined);
    } catch (e) {
      toast.error("Sayaç durdurulamadı", { description: userErrorText(e) });
    } finally {
      setStopping(false);
    }
  };

  return (
    <div className="flex shrink-0 items-center gap-3 border-b bg-muted/60 px-4 py-1.5 text-sm" role="status" aria-label="Çalışan sayaç" data-testid="running-timer">
      <Timer className="size-4 shrink-0 text-destructive" aria-hidden="true" />
      <button type="button" className="min-w-0 truncate font-medium underline-offset-2 hover:underline" onClick={() => openTask(t.taskId)}>
        {t.taskTitle}
      </button>
      <Elapsed timer={t} />
      <Button size="sm" variant="outline" className="ml-auto h-7" disabled={stopping} onClick={() => void stop()}>
        <Square aria-hidden="true" /> Durdur
      </Button>
    </div>
  );
}
