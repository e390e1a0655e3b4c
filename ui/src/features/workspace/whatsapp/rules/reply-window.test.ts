import { describe, expect, it } from "vitest";
import type { WaMessage } from "../api";
import { lastCustomerMessageAt, replyWindowOpen } from "./reply-window";

const CREATED = Date.parse("2025-06-10T12:00:00Z");
const H = 3_600_000;

describe("replyWindowOpen", () => {
  it.each([
    ["a message an hour before", CREATED - H, true],
    ["1 ms short of 24 hours", CREATED - 24 * H + 1, true],
    ["exactly 24 hours", CREATED - 24 * H, false],
    ["more than 24 hours", CREATED - 25 * H, false],
    // Later than the screen's creation (a new message while it stays open) still counts.
    ["after the screen was created", CREATED + H, true],
    ["no customer message at all", null, false],
  ])("%s → %s", (_name, last, open) => {
    expect(replyWindowOpen(last, CREATED)).toBe(open);
  });
});

const msg = (direction: WaMessage["direction"], at: string): WaMessage => ({
  id: at, direction, type: "text", body: "x", templateName: null, mediaUrl: null, status: null, createdAt: new Date(at),
});

describe("lastCustomerMessageAt", () => {
  it("the newest inbound message, whatever the order; outbound ones do not count", () => {
    const messages = [msg("inbound", "2025-06-10T08:00:00Z"), msg("inbound", "2025-06-10T09:00:00Z"), msg("outbound", "2025-06-10T11:00:00Z"), msg("inbound", "2025-06-09T09:00:00Z")];
    expect(lastCustomerMessageAt(messages)).toBe(Date.parse("2025-06-10T09:00:00Z"));
  });

  it("falls back to the summary, else none", () => {
    expect(lastCustomerMessageAt([msg("outbound", "2025-06-10T11:00:00Z")], "2025-06-10T07:00:00Z")).toBe(Date.parse("2025-06-10T07:00:00Z"));
    expect(lastCustomerMessageAt([], null)).toBeNull();
  });
});
