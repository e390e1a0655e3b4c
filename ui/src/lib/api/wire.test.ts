import { describe, expect, it } from "vitest";
import { deserialize, serialize } from "./wire";

describe("wire encoding", () => {
  it("replaces special values depth first, containers after their members", () => {
    const input = {
      id: 12345678901234567890n,
      when: new Date("2024-01-02T03:04:05.000Z"),
      bad: new Date(Number.NaN),
      ratio: Number.NaN,
      gone: undefined,
      list: [1, undefined, new URL("https://x.example/a")],
      re: /a+b/gi,
      tags: new Set([new Date(0), "x"]),
      index: new Map([["k", 1n]]),
    };
    const { json, meta } = serialize(input);
    expect(json).toStrictEqual({
      id: "12345678901234567890",
      when: "2024-01-02T03:04:05.000Z",
      bad: null,
      ratio: null,
      list: [1, null, "https://x.example/a"],
      re: "/a+b/gi",
      tags: ["1970-01-01T00:00:00.000Z", "x"],
      index: [["k", "1"]],
    });
    expect(meta).toStrictEqual([
      [0, "id"],
      [1, "when"],
      [1, "bad"],
      [2, "ratio"],
      [3, "list", 1],
      [4, "list", 2],
      [5, "re"],
      [1, "tags", 0],
      [6, "tags"],
      [0, "index", 0, 1],
      [7, "index"],
    ]);
  });

  it("restores what it replaced", () => {
    const input = { at: new Date("2024-05-13T00:00:00.000Z"), n: 5n, s: new Set([1, 2]), m: new Map([[1, new Date(0)]]), l: [undefined, 1] };
    const { json, meta } = serialize(input);
    const back = deserialize(JSON.parse(JSON.stringify(json)), JSON.parse(JSON.stringify(meta))) as typeof input;
    expect(back.at).toStrictEqual(input.at);
    expect(back.n).toBe(5n);
    expect(back.s).toStrictEqual(new Set([1, 2]));
    expect(back.m.get(1)).toStrictEqual(new Date(0));
    expect(back.l).toStrictEqual([undefined, 1]);
  });

  it.each([
    ["NaN", { v: null }, [[2, "v"]], Number.NaN],
    ["a URL", { v: "https://x.example/a?b=1" }, [[4, "v"]], new URL("https://x.example/a?b=1")],
    ["a regular expression with flags", { v: "/a+b/gi" }, [[5, "v"]], /a+b/gi],
    ["a regular expression with a slash inside", { v: "/a\\/b/" }, [[5, "v"]], /a\/b/],
  ])("decodes %s", (_n, json, meta, expected) => {
    const back = (deserialize(json, meta) as { v: unknown }).v;
    if (expected instanceof RegExp) expect(String(back)).toBe(String(expected));
    else expect(back).toStrictEqual(expected);
    expect(back?.constructor).toBe(expected.constructor);
  });

  it("sends a file by its path, outside the JSON", () => {
    const file = new File(["abc"], "a.txt");
    const { json, meta, maps, blobs } = serialize({ doc: { file }, n: Number.NaN });
    expect(maps).toStrictEqual([["doc", "file"]]);
    expect(blobs).toStrictEqual([file]);
    expect(meta).toStrictEqual([[2, "n"]]);
    expect(JSON.stringify(json)).not.toContain("abc");
  });

  it.each([
    ["a path that does not exist", { a: 1 }, [[1, "b"]]],
    ["a path through a missing parent", { a: 1 }, [[1, "x", "y"]]],
    ["an unknown type", { a: 1 }, [[9, "a"]]],
    ["meta that is not a list", { a: 1 }, { 0: 1 }],
  ])("rejects %s", (_n, json, meta) => {
    expect(() => deserialize(json, meta)).toThrow();
  });
});
