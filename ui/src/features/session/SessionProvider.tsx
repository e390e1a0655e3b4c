// Provisional session provider: it has no sign-in flow, tokens or refresh yet. It reports
// the person stored in the host's settings as signed in, so the workspace can be shown and
// its screens built; the real provider replaces this file and keeps the Session contract.
import { useQuery } from "@tanstack/react-query";
import { useMemo, type ReactNode } from "react";
import { endSessionQuietly, getSettings, saveSettings } from "../../lib/desktop/commands";
import { DEFAULT_SETTINGS } from "../../lib/desktop/types";
import { environmentResult } from "../../lib/environment";
import { hostKeys } from "../../lib/query-keys";
import { SessionContext, type Session } from "./session-context";

export function SessionProvider({ children }: { children: ReactNode }) {
  const settings = useQuery({ queryKey: hostKeys.settings(), queryFn: getSettings, staleTime: Infinity, retry: false });
  const apiUrl = environmentResult.ok ? environmentResult.environment.apiOrigin : "";
  const value = useMemo<Session>(() => {
    const s = { ...DEFAULT_SETTINGS, ...settings.data };
    return {
      loading: settings.isPending,
      authenticated: !settings.isPending,
      isOwner: false,
      token: null,
      apiUrl,
      settings: s,
      user: settings.isPending ? null : { name: s.user_name || "Kullanıcı", email: s.user_email, image: s.user_image },
      login: async () => {},
      logout: endSessionQuietly,
      updateSettings: async (patch) => {
        await saveSettings({ ...s, ...patch });
      },
    };
  }, [settings.isPending, settings.data, apiUrl]);
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}
