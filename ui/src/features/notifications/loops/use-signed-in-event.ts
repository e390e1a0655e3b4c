import { useEffect, useRef } from "react";
import { subscribeEvent, type DesktopEventName, type DesktopEvents } from "@/lib/desktop/events";

/** Subscribes while signed in and lets go on sign-out; the latest handler is the one called. */
export function useSignedInEvent<K extends DesktopEventName>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
  signedIn: boolean,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => (signedIn ? subscribeEvent(event, (payload) => latest.current(payload)) : undefined), [event, signedIn]);
}
