// The platform reads the sidebar makes: unread counts and the company's current weather.
// Keys come from the one key place, so the notification loop and the weather screen share
// these cache entries.
import { apiClient as api } from "@/lib/api";
import { useSession } from "@/shared/session-context";
import { weatherKeys, whatsappKeys } from "@/lib/query-keys";
import { useUnreadCount } from "@/features/notifications/api";
import { useQuery } from "@tanstack/react-query";
import type { CompanyWeather } from "@contract/procedures/workspace";

export type { CompanyWeather } from "@contract/procedures/workspace";

/** The platform's unread-notification count, from the entry the notification loop polls. */
export function useNotificationUnreadCount(): number | undefined {
  const { authenticated } = useSession();
  return useUnreadCount({ enabled: authenticated }).data?.count;
}

export function useWhatsappUnreadCount(): number | undefined {
  const { authenticated } = useSession();
  return useQuery({
    queryKey: whatsappKeys.unreadCount(),
    queryFn: ({ signal }) => api.whatsapp.unreadCount(undefined, { signal }),
    staleTime: 30_000,
    refetchInterval: 30_000,
    enabled: authenticated,
    select: (d) => d.count,
  }).data;
}

export function useCompanyWeather(): CompanyWeather | undefined {
  const { authenticated } = useSession();
  return useQuery({
    queryKey: weatherKeys.companyCurrent(),
    queryFn: ({ signal }) => api.weather.companyCurrent(undefined, { signal }),
    staleTime: 30 * 60_000,
    refetchInterval: 30 * 60_000,
    enabled: authenticated,
  }).data;
}
