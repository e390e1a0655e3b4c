import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { emitEvent } from "@/lib/desktop/events";
import { timerKeys } from "@/lib/query-keys";
import { activeTimerQuery } from "../api/queries";
import { decideTimer, type AnnouncedTimer } from "../rules/timer";
import { useSignedInEvent } from "./use-signed-in-event";

/** The running work timer, announced to the tray when it starts, changes or stops. */
export function useTimerLoop(signedIn: boolean, loading: boolean): void {
  const client = useQueryClient();
  const timer = useQuery({ ...activeTimerQuery(), enabled: signedIn });
  const stale = () => void client.invalidateQueries({ queryKey: timerKeys.active() });
  useSignedInEvent("timer-started", stale, signedIn);
  useSignedInEvent("timer-stopped", stale, signedIn);
  useSignedInEvent("trigger-timer-sync", stale, signedIn);

  const announced = useRef<AnnouncedTimer>(null);
  const answer = signedIn && timer.isSuccess ? timer.data : undefined;
  useEffect(() => {
    if (loading) return;
    const decision = decideTimer(announced.current, signedIn, answer);
    announced.current = decision.announced;
    if (decision.announce) void emitEvent("timer-state", decision.announce).catch(() => undefined);
  }, [loading, signedIn, answer]);
}
