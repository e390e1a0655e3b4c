import { buildConfig, type BuildConfig } from "./build-config";

export type EnvironmentName = "release" | "dev-local" | "dev-production";

export interface Environment {
  name: EnvironmentName;
  /** Where the platform's API lives for this build. */
  apiOrigin: string;
  /** Chip text next to the version; null for a release build. */
  shortLabel: string | null;
  settingsLabel: string;
  chip: "warning" | "destructive" | null;
}

export type EnvironmentResult = { ok: true; environment: Environment } | { ok: false; error: string };

const trimSlashes = (origin: string) => origin.replace(/\/+$/, "");

export function resolveEnvironment(config: Pick<BuildConfig, "devBuild" | "productionOrigin" | "apiOrigin">): EnvironmentResult {
  const production = trimSlashes(config.productionOrigin);
  if (!config.devBuild) {
    return {
      ok: true,
      environment: { name: "release", apiOrigin: production, shortLabel: null, settingsLabel: "Üretim", chip: null },
    };
  }
  const origin = trimSlashes(config.apiOrigin);
  if (!origin) {
    // A development build must say which server it talks to; guessing could hit production.
    return { ok: false, error: "Geliştirme derlemesi için sunucu adresi ayarlanmamış (MELVORA_API_ORIGIN)." };
  }
  if (origin === production) {
    return {
      ok: true,
      environment: {
        name: "dev-production",
        apiOrigin: origin,
        shortLabel: "CANLI",
        settingsLabel: "Canlı — geliştirme derlemesi",
        chip: "destructive",
      },
    };
  }
  return {
    ok: true,
    environment: { name: "dev-local", apiOrigin: origin, shortLabel: "DEV", settingsLabel: "Geliştirme", chip: "warning" },
  };
}

export const environmentResult = resolveEnvironment(buildConfig);
