// Reads the build settings that the host's build also uses, so both halves agree on
// product name, version and origins. The path comes from MELVORA_BUILD_CONFIG; without it a
// development default beside this file is used. MELVORA_API_ORIGIN overrides `apiOrigin`.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { BuildConfig } from "./src/lib/build-config-type.ts";

export type { BuildConfig };

const here = dirname(fileURLToPath(import.meta.url));
export const defaultBuildConfigPath = resolve(here, "build-config.default.json");

const DSN = /^(https?):\/\/([0-9a-fA-F]{32})@([A-Za-z0-9.-]+(?::[0-9]{1,5})?)\/([0-9]+)$/;

function origin(value: unknown, field: string, optional = false): string {
  if (optional && (value === undefined || value === null || value === "")) return "";
  if (typeof value !== "string") throw new Error(`build config: ${field} must be a string`);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`build config: ${field} is not a URL: ${value}`);
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.origin !== value.replace(/\/+$/, "")) {
    throw new Error(`build config: ${field} must be a scheme and host only: ${value}`);
  }
  return url.origin;
}

function text(value: unknown, field: string): string {
  if (typeof value !== "string" || value === "") throw new Error(`build config: ${field} must be a non-empty string`);
  return value;
}

export function parseBuildConfig(raw: unknown): BuildConfig {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) throw new Error("build config: not an object");
  const o = raw as Record<string, unknown>;
  if (typeof o.devBuild !== "boolean") throw new Error("build config: devBuild must be a boolean");
  const crashDsn = o.crashDsn === undefined || o.crashDsn === null ? "" : o.crashDsn;
  if (typeof crashDsn !== "string" || (crashDsn !== "" && !DSN.test(crashDsn))) {
    throw new Error("invalid value for DSN");
  }
  return {
    devBuild: o.devBuild,
    productName: text(o.productName, "productName"),
    version: text(o.version, "version"),
    identifier: text(o.identifier, "identifier"),
    productionOrigin: origin(o.productionOrigin, "productionOrigin"),
    mediaOrigin: origin(o.mediaOrigin, "mediaOrigin"),
    crashDsn,
    apiOrigin: origin(o.apiOrigin, "apiOrigin", true),
  };
}

export function loadBuildConfig(env: NodeJS.ProcessEnv = process.env): BuildConfig {
  const path = env.MELVORA_BUILD_CONFIG ? resolve(env.MELVORA_BUILD_CONFIG) : defaultBuildConfigPath;
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch (e) {
    throw new Error(`build config: cannot read ${path}: ${(e as Error).message}`, { cause: e });
  }
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch (e) {
    throw new Error(`build config: ${path} is not JSON: ${(e as Error).message}`, { cause: e });
  }
  const config = parseBuildConfig(raw);
  // The host's build settings carry no development origin; it may come from the environment.
  if (env.MELVORA_API_ORIGIN) config.apiOrigin = origin(env.MELVORA_API_ORIGIN, "MELVORA_API_ORIGIN");
  return config;
}
