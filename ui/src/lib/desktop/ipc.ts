// The host injects this object into every one of our web views before any page script runs.
import { HostError, toHostError } from "@contract/host-error";

export { HostError, isHostError, type HostErrorCode } from "@contract/host-error";

export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  readonly windowLabel: string;
}

declare global {
  interface Window {
    __MELVORA_IPC__?: HostBridge;
  }
}

/** Same text the host's bridge uses when its channel is missing. */
export const BRIDGE_MISSING = "Masaüstü köprüsü kullanılamıyor";

export function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__MELVORA_IPC__;
}

/** The rejection of a call when the page runs without the host. */
export const bridgeMissing = () => new HostError("failed", BRIDGE_MISSING);

/**
 * Invokes a host command. Rejects with a HostError: its `code` says what kind of failure it is,
 * its message (and its String()) is the host's text, unchanged, so callers can show it as it is.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(bridgeMissing());
  try {
    const answer = args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args);
    return answer.catch((e: unknown) => Promise.reject(toHostError(e))) as Promise<T>;
  } catch (e) {
    return Promise.reject(toHostError(e));
  }
}

/** Host operations (window, process, dialogs, HTTP) share the "host:" prefix. */
export function invokeHost<T>(op: string, args?: Record<string, unknown>): Promise<T> {
  return invoke<T>(`host:${op}`, args);
}

/** "main" or "notifications"; a page outside the app counts as the main window. */
export function windowLabel(): string {
  return hostBridge()?.windowLabel ?? "main";
}
