// Build settings, fixed at build time from the same file the host's build reads.
import type { BuildConfig } from "./build-config-type";

export type { BuildConfig };

export const buildConfig: Readonly<BuildConfig> = Object.freeze({ ...__MELVORA_BUILD__ });

export const DEV_BUILD = buildConfig.devBuild;
export const PRODUCT_NAME = buildConfig.productName;
export const APP_VERSION = buildConfig.version;
export const APP_IDENTIFIER = buildConfig.identifier;
export const PRODUCTION_ORIGIN = buildConfig.productionOrigin;
export const MEDIA_ORIGIN = buildConfig.mediaOrigin;
export const CRASH_DSN = buildConfig.crashDsn;
