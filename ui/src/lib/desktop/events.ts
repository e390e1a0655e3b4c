// Typed access to the desktop event bus: events from any source, emitted to every window.
import { useEffect, useRef } from "react";
import { bridgeMissing, hostBridge } from "./ipc";
import type {
  AuthCallbackPayload,
  BadgePayload,
  CopyProgress,
  VerifyProgress,
  NavPayload,
  NotificationsChangedPayload,
  PomoPayload,
  SessionRefreshedPayload,
  ThemePayload,
  TimerPayload,
  VolumePayload,
} from "./types";

type Empty = null | undefined | Record<string, never>;

/** Every event the UI listens to or emits, with the payload it carries. */
export interface DesktopEvents {
  "session-refreshed": SessionRefreshedPayload;
  "session-expired": Empty;
  "auth-callback": AuthCallbackPayload;
  "auth-flow-failed": Empty;
  "tray-logout": Empty;
  navigate: string;
  "app-resumed": Empty;
  "menu://settings": Empty;
  "menu://toggle-sidebar": Empty;
  "trigger-notification-poll": Empty;
  "trigger-timer-sync": Empty;
  "trigger-pomodoro-sync": Empty;
  "trigger-presence-heartbeat": Empty;
  "volume-mounted": VolumePayload;
  "volume-unmounted": VolumePayload;
  "copy-progress": CopyProgress;
  "delivery-verify-progress": VerifyProgress;
  "theme-changed": ThemePayload;
  "update-tray-badge": BadgePayload;
  "office-pomodoro-state": PomoPayload;
  "timer-state": TimerPayload;
  "open-in-main-window": NavPayload;
  "notifications-changed": NotificationsChangedPayload;
  "timer-started": Empty;
  "timer-stopped": Empty;
}

export type DesktopEventName = keyof DesktopEvents;
export type Unlisten = () => void;

export function listenEvent<K extends DesktopEventName>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
): Promise<Unlisten> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(bridgeMissing());
  try {
    return bridge.listen(event, (payload) => handler(payload as DesktopEvents[K]));
  } catch (e) {
    return Promise.reject(e);
  }
}

export function emitEvent<K extends DesktopEventName>(
  event: K,
  ...payload: undefined extends DesktopEvents[K] ? [payload?: DesktopEvents[K]] : [payload: DesktopEvents[K]]
): Promise<void> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(bridgeMissing());
  // A bridge that throws instead of rejecting must not break the caller's own code path.
  try {
    return payload.length === 0 ? bridge.emit(event) : bridge.emit(event, payload[0]);
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Listens at once and returns a synchronous release. Released before the subscription is in
 * place, it unlistens as soon as it is, so a screen that unmounts early leaks no handler.
 * `onReady` runs once the subscription is in place and not yet released.
 */
export function subscribeEvent<K extends DesktopEventName>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
  onReady?: () => void,
): Unlisten {
  let released = false;
  let unlisten: Unlisten | null = null;
  listenEvent(event, (payload) => {
    if (!released) handler(payload);
  }).then(
    (fn) => {
      if (released) fn();
      else {
        unlisten = fn;
        onReady?.();
      }
    },
    () => {
      // Without a bridge there is nothing to listen to; the screen simply gets no events.
    },
  );
  return () => {
    if (released) return;
    released = true;
    unlisten?.();
  };
}

/** Subscribes while the component is mounted; the latest handler is always the one called. */
export function useDesktopEvent<K extends DesktopEventName>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribeEvent(event, (payload) => latest.current(payload)), [event]);
}
