import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { emitEvent } from "@/lib/desktop/events";
import { pomodoroKeys } from "@/lib/query-keys";
import { pomodoroQuery } from "../api/queries";
import { POMODORO_OFF, pomodoroPayload } from "../rules/pomodoro";
import { useSignedInEvent } from "./use-signed-in-event";

/** The office pomodoro, told to the tray whenever the answer changes; off while signed out. */
export function usePomodoroLoop(signedIn: boolean, loading: boolean): void {
  const client = useQueryClient();
  const pomodoro = useQuery({ ...pomodoroQuery(), enabled: signedIn });
  useSignedInEvent("trigger-pomodoro-sync", () => void client.invalidateQueries({ queryKey: pomodoroKeys.current() }), signedIn);

  const payload = !signedIn ? POMODORO_OFF : pomodoro.data ? pomodoroPayload(pomodoro.data) : null;
  const key = payload ? JSON.stringify(payload) : null;
  useEffect(() => {
    if (loading || key === null) return;
    void emitEvent("office-pomodoro-state", JSON.parse(key)).catch(() => undefined);
  }, [loading, key]);
}
