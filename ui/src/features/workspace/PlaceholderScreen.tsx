import { useQuery } from "@tanstack/react-query";
import { appName, appVersion } from "../../lib/desktop";
import { environmentResult } from "../../lib/environment";

/** Stands in for the workspace until its screens exist: who we are and which build this is. */
export function PlaceholderScreen() {
  const app = useQuery({
    queryKey: ["host", "app-identity"],
    queryFn: async () => ({ name: await appName(), version: await appVersion() }),
    staleTime: Infinity,
  });
  const env = environmentResult.ok ? environmentResult.environment : null;
  return (
    <main className="placeholder-screen">
      {app.isSuccess ? (
        <>
          <h1>{app.data.name}</h1>
          <p className="version">
            Sürüm {app.data.version}
            {env?.shortLabel ? <span className={`env-chip env-chip-${env.chip}`}>{env.shortLabel}</span> : null}
          </p>
        </>
      ) : app.isError ? (
        <p role="alert">Uygulama bilgileri okunamadı.</p>
      ) : (
        <p>Yükleniyor…</p>
      )}
      <p>Çalışma alanı hazırlanıyor.</p>
    </main>
  );
}
