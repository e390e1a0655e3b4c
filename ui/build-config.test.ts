import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadBuildConfig, parseBuildConfig } from "./build-config.ts";

const valid = {
  devBuild: false,
  productName: "Melvora",
  version: "1.1.0",
  identifier: "com.ostrana.korvanex",
  productionOrigin: "https://platform.example",
  mediaOrigin: "https://media.example",
  crashDsn: "",
};

describe("build settings", () => {
  it("reads the file named by MELVORA_BUILD_CONFIG", () => {
    const dir = mkdtempSync(join(tmpdir(), "melvora-ui-"));
    const path = join(dir, "build-config.json");
    writeFileSync(path, JSON.stringify(valid));
    expect(loadBuildConfig({ MELVORA_BUILD_CONFIG: path })).toStrictEqual({ ...valid, apiOrigin: "" });
    expect(loadBuildConfig({ MELVORA_BUILD_CONFIG: path, MELVORA_API_ORIGIN: "http://127.0.0.1:9000" }).apiOrigin).toBe(
      "http://127.0.0.1:9000",
    );
  });

  it("falls back to the development default", () => {
    expect(loadBuildConfig({}).devBuild).toBe(true);
  });

  it.each([
    ["a bad DSN", { crashDsn: "not-a-dsn" }, "invalid value for DSN"],
    ["an origin with a path", { productionOrigin: "https://platform.example/api" }, "productionOrigin"],
    ["a missing version", { version: "" }, "version"],
    ["a string devBuild", { devBuild: "false" }, "devBuild"],
  ])("refuses %s", (_n, change, message) => {
    expect(() => parseBuildConfig({ ...valid, ...change })).toThrow(message);
  });
});
