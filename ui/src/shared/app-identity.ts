// The application's name and version as the host reports them: the sidebar's brand block and
// the settings screen's "about" lines read the same cache entry.
import { useQuery } from "@tanstack/react-query";
import { appName, appVersion } from "@/lib/desktop/window";
import { hostKeys } from "@/lib/query-keys";

export function useAppIdentity() {
  return useQuery({
    queryKey: hostKeys.appIdentity(),
    queryFn: async () => ({ name: await appName(), version: await appVersion() }),
    staleTime: Infinity,
  }).data;
}
