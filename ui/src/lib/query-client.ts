import { QueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { subscribeEvent } from "./desktop/events";

/** One cache per window, with the freshness rules every screen relies on. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        gcTime: 300_000,
        refetchOnWindowFocus: false,
        retry: 1,
      },
      mutations: { retry: false },
    },
  });
}

/** After a suspend every cached read is stale; the ones on screen are fetched again. */
export function useRefetchOnResume(client: QueryClient): void {
  useEffect(() => subscribeEvent("app-resumed", () => void client.invalidateQueries()), [client]);
}
