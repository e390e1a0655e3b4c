// Provisional session provider: it has no sign-in flow, tokens or refresh yet. It reports
// the person stored in the host's settings as signed in, so the workspace can be shown and
// its screens built; the real provider replaces this file and keeps the Session contract.
import { useQuery } from "@tanstack/react-query";
import { useMemo, type ReactNode } from "react";
import { endSessionQuietly, getSettings } from "../../lib/desktop/commands";
import { environmentResult } from "../../lib/environment";
import { hostKeys } from "../../lib/query-keys";
import { SessionContext, type Session } from "./session-context";

export function SessionProvider({ children }: { children: ReactNode }) {
  const settings = useQuery({ queryKey: hostKeys.settings(), queryFn: getSettings, staleTime: Infinity, retry: false });
  const apiOrigin = environmentResult.ok ? environmentResult.environment.apiOrigin : "";
  const value = useMemo<Session>(() => {
    if (settings.isPending) return { status: "loading", user: null, apiOrigin, signOut: endSessionQuietly };
    const s = settings.data;
    return {
      status: "signed-in",
      user: {
        id: s?.user_email ?? "local",
        name: s?.user_name || "Kullanıcı",
        email: s?.user_email ?? null,
        image: s?.user_image ?? null,
        isOwner: false,
      },
      apiOrigin,
      signOut: endSessionQuietly,
    };
  }, [settings.isPending, settings.data, apiOrigin]);
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
