// The host injects this object into every one of our web views before any page script runs.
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

/**
 * Invokes a host command. Rejects with the host's message string, unchanged, so callers can
 * show it as it is.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(BRIDGE_MISSING);
  try {
    return (args === undefined ? bridge.invoke(cmd) : bridge.invoke(cmd, args)) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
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
