import { describe, expect, it } from "vitest";
import { createTransferStore } from "./transfer-store";

describe("transfer store", () => {
  it("a release clears only its own claim; a dropped source stays dropped", () => {
    const store = createTransferStore();
    const first = store.claim("/media/u/A7S");
    expect(store.source()).toBe("/media/u/A7S");
    store.drop(); // the card was pulled: the watcher is done with it
    expect(store.source()).toBeNull();
    const second = store.claim("/media/u/FX3");
    first(); // the first transfer's answer arrives late
    expect(store.source()).toBe("/media/u/FX3");
    second();
    expect(store.source()).toBeNull();
  });

  it("remembers the tasks a transfer covered", () => {
    const store = createTransferStore();
    store.noteCovered(["1001"]);
    expect([store.covered("1001"), store.covered("1002")]).toEqual([true, false]);
  });
});
