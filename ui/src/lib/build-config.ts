// Build settings, fixed at build time from the same file the host's build reads.
export interface BuildConfig {
  readonly devBuild: boolean;
  readonly productName: string;
  readonly version: string;
  readonly identifier: string;
  readonly productionOrigin: string;
  readonly mediaOrigin: string;
  readonly crashDsn: string;
  /** Platform origin of a development build; empty when none was configured. */
  readonly apiOrigin: string;
}

export const buildConfig: BuildConfig = Object.freeze({ ...__MELVORA_BUILD__ });

export const DEV_BUILD = buildConfig.devBuild;
export const PRODUCT_NAME = buildConfig.productName;
export const APP_VERSION = buildConfig.version;
export const APP_IDENTIFIER = buildConfig.identifier;
export const PRODUCTION_ORIGIN = buildConfig.productionOrigin;
export const MEDIA_ORIGIN = buildConfig.mediaOrigin;
export const CRASH_DSN = buildConfig.crashDsn;
