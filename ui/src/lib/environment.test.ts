import { describe, expect, it } from "vitest";
import { resolveEnvironment } from "./environment";

const production = "https://platform.example";

describe("environment", () => {
  it.each([
    [false, "http://127.0.0.1:8787", "release", production, null],
    [false, "", "release", production, null],
    [true, "http://127.0.0.1:8787", "dev-local", "http://127.0.0.1:8787", "DEV"],
    [true, `${production}/`, "dev-production", production, "CANLI"],
  ])("dev build %s with origin %s is %s", (devBuild, apiOrigin, name, origin, label) => {
    const r = resolveEnvironment({ devBuild, productionOrigin: production, apiOrigin });
    expect(r.ok && [r.environment.name, r.environment.apiOrigin, r.environment.shortLabel]).toStrictEqual([name, origin, label]);
  });

  it("a development build without an origin refuses to start", () => {
    expect(resolveEnvironment({ devBuild: true, productionOrigin: production, apiOrigin: "" }).ok).toBe(false);
  });
});
