import { useQuery, useQueryClient } from "@tanstack/react-query";
import { getIdleSeconds } from "@/lib/desktop/commands";
import { workHoursKeys } from "@/lib/query-keys";
import { api, type MySchedule } from "../api/procedures";
import { scheduleQuery } from "../api/queries";
import { isWorkingTime } from "../rules/working-hours";
import { useSignedInEvent } from "./use-signed-in-event";

/** One heartbeat: idle time to the platform, inside working hours only; failures are dropped. */
export async function heartbeat(schedule: MySchedule | undefined, now: Date): Promise<boolean> {
  // Until the schedule has been read the hours are unknown, and activity outside them is
  // never reported.
  if (!schedule || !isWorkingTime(now, schedule.template ?? null)) return false;
  try {
    const idle = await getIdleSeconds();
    await api.presence.report({ idleSeconds: typeof idle === "number" && idle >= 0 ? Math.floor(idle) : 0 });
    return true;
  } catch {
    return false;
  }
}

export function usePresenceLoop(signedIn: boolean): void {
  const client = useQueryClient();
  useQuery({ ...scheduleQuery(), enabled: signedIn });
  useSignedInEvent(
    "trigger-presence-heartbeat",
    () => void heartbeat(client.getQueryData<MySchedule>(workHoursKeys.schedule()), new Date()),
    signedIn,
  );
}
