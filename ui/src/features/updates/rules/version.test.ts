import { describe, expect, it } from "vitest";
import { compareVersions, decide } from "./version";
import { initialProgress, nextProgress, progressText, type UpdaterEvent } from "./progress";

describe("compareVersions", () => {
  it.each([
    ["1.2.0", "1.1.0", 1],
    ["1.1.0", "1.2.0", -1],
    ["1.2", "1.2.0", 0],
    ["1.10.0", "1.9.9", 1],
    ["1.2.0.7", "1.2.0", 0],
    ["1.x.0", "1.0.0", 0],
    ["1.2.0-beta", "1.2.0", 0], // "0-beta" is not numeric, so it counts as 0
    ["", "0", 0],
  ])("%s vs %s", (a, b, expected) => expect(compareVersions(a, b)).toBe(expected));
});

describe("decide", () => {
  const base = { version: "1.2.0", minVersion: "1.0.0", releaseNotes: "", forceUpdate: true };
  it.each([
    ["newer, still accepted", base, true, false],
    ["below the minimum and forced", { ...base, minVersion: "1.2.0" }, true, true],
    ["below the minimum, not forced", { ...base, minVersion: "1.2.0", forceUpdate: false }, true, false],
    ["same version", { ...base, version: "1.1" }, false, false],
    ["minimum above a policy version that is not newer", { ...base, version: "1.1.0", minVersion: "9.0.0" }, false, false],
  ])("%s", (_n, policy, needsUpdate, force) => {
    expect(decide("1.1.0", policy)).toEqual({ current: "1.1.0", policy, needsUpdate, force });
  });
  it("no policy", () => expect(decide("1.1.0", null)).toEqual({ current: "1.1.0", policy: null, needsUpdate: false, force: false }));
});

describe("progress", () => {
  const run = (events: UpdaterEvent[]) => {
    let s = initialProgress;
    return events.map((e) => progressText((s = nextProgress(s, e)).progress));
  };
  it("with a known size: rounded percent, capped at 100", () => {
    expect(
      run([
        { event: "Started", data: { contentLength: 300 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 149 } },
        { event: "Progress", data: { chunkLength: 101 } },
        { event: "Finished" },
      ]),
    ).toEqual(["İndiriliyor %0", "İndiriliyor %33", "İndiriliyor %83", "Kuruluyor...", "Kuruluyor..."]);
  });
  it("without a size it stays indefinite until it finishes", () => {
    expect(
      run([
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 5000 } },
        { event: "Finished" },
      ]),
    ).toEqual(["İndiriliyor...", "İndiriliyor...", "Kuruluyor..."]);
  });
});
