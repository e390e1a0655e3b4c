// Whether the screen around a component is the one shown. The shell keeps every screen
// mounted (so a hidden one keeps its scroll, selections and running work) and tells each
// whether it is visible; the hooks below pause reads, event subscriptions, timers and
// on-show checks of hidden screens. Use them instead of useQuery / useDesktopEvent /
// setInterval inside a screen. Outside any provider a component counts as shown.
import { useQuery, type DefaultError, type QueryKey, type UseQueryOptions, type UseQueryResult } from "@tanstack/react-query";
import { createContext, useContext, useEffect, useRef, type ReactNode } from "react";
import { subscribeEvent, type DesktopEventName, type DesktopEvents } from "@/lib/desktop/events";

const ScreenActiveContext = createContext(true);

export function ScreenActivityProvider({ active, children }: { active: boolean; children: ReactNode }) {
  // A screen nested in a hidden one is hidden too.
  const parent = useContext(ScreenActiveContext);
  return <ScreenActiveContext.Provider value={parent && active}>{children}</ScreenActiveContext.Provider>;
}

export const useScreenActive = (): boolean => useContext(ScreenActiveContext);

/**
 * useQuery that neither fetches nor polls while the screen is hidden. Cached data stays
 * readable; a stale read is fetched again when the screen is shown.
 */
export function useActiveQuery<TQueryFnData = unknown, TError = DefaultError, TData = TQueryFnData, TQueryKey extends QueryKey = QueryKey>(
  options: UseQueryOptions<TQueryFnData, TError, TData, TQueryKey>,
): UseQueryResult<TData, TError> {
  const active = useScreenActive();
  return useQuery({
    ...options,
    enabled: active ? (options.enabled ?? true) : false,
    refetchInterval: active ? options.refetchInterval : false,
  });
}

/** Subscribes to a desktop event only while the screen is shown; the latest handler is called. */
export function useActiveEvent<K extends DesktopEventName>(event: K, handler: (payload: DesktopEvents[K]) => void): void {
  const active = useScreenActive();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => (active ? subscribeEvent(event, (payload) => latest.current(payload)) : undefined), [active, event]);
}

/** Calls `fn` every `ms` milliseconds while the screen is shown; `null` stops it. */
export function useActiveInterval(fn: () => void, ms: number | null): void {
  const active = useScreenActive();
  const latest = useRef(fn);
  latest.current = fn;
  useEffect(() => {
    if (!active || ms === null) return;
    const id = window.setInterval(() => latest.current(), ms);
    return () => window.clearInterval(id);
  }, [active, ms]);
}

/** Runs `fn` when the screen is first shown and each time it is shown again. */
export function useOnShow(fn: () => void): void {
  const active = useScreenActive();
  const latest = useRef(fn);
  latest.current = fn;
  useEffect(() => {
    if (active) latest.current();
  }, [active]);
}
