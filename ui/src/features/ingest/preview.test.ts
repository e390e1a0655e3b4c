import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { generateThumbnail, generateVideoFrame, videoDuration } from "@/lib/desktop/commands";
import type { MediaFile } from "@/lib/desktop/types";
import { installFakeIpc, type FakeIpc } from "@/test/fake-ipc";
import { HoverPreview, previewPosition, THUMBNAIL_CACHE_LIMIT } from "./preview";

const media = (name: string, kind: MediaFile["kind"] = "photo"): MediaFile => ({ name, path: `/card/${name}`, size: 1, modified_at: 0, kind });
const CLIP = media("C0001.MP4", "video");

// A bridge that answers pictures: thumbnails and frames name their request, durations are 10 s.
function setup(options: { failFrames?: boolean } = {}) {
  const ipc: FakeIpc = installFakeIpc({
    handlers: {
      generate_thumbnail: (a) => `thumb:${String(a!.path)}`,
      video_duration: () => 10,
      generate_video_frame: (a) => {
        if (options.failFrames) throw "no frame";
        return `frame:${Number(a!.timestamp).toFixed(2)}`;
      },
    },
  });
  const preview = new HoverPreview(
    { thumbnail: generateThumbnail, duration: videoDuration, frame: generateVideoFrame },
    () => ({ width: 1000, height: 800 }),
    () => Date.now(),
  );
  const calls = (cmd: string) => ipc.calls.filter((c) => c.cmd === cmd);
  return { ipc, preview, calls, picture: () => preview.snapshot()?.picture ?? null };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("hover preview", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [100, 300, { x: 116, y: 220 }],
    [900, 300, { x: 720, y: 220 }],
    [100, 40, { x: 116, y: 8 }],
    [100, 790, { x: 116, y: 580 }],
  ])("box at pointer (%d, %d)", (px, py, expected) => expect(previewPosition(px, py, 1000, 800)).toEqual(expected));

  it("asks for a thumbnail only after 120 ms on one row, once per file, and never for audio", async () => {
    const { preview, calls, picture } = setup();
    preview.enter(media("a.jpg"), 10, 10);
    await vi.advanceTimersByTimeAsync(100);
    preview.enter(media("b.jpg"), 10, 10); // moved on before 120 ms: no call for a.jpg
    await vi.advanceTimersByTimeAsync(119);
    expect(calls("generate_thumbnail")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("generate_thumbnail").map((c) => c.args)).toEqual([{ path: "/card/b.jpg", size: 256 }]);
    expect(picture()).toBe("thumb:/card/b.jpg");
    preview.leave();
    expect(picture()).toBeNull();
    preview.enter(media("b.jpg"), 10, 10); // cached: shown at once, not asked again
    expect(picture()).toBe("thumb:/card/b.jpg");
    await vi.advanceTimersByTimeAsync(500);
    expect(calls("generate_thumbnail")).toHaveLength(1);
    preview.enter(media("song.wav", "audio"), 10, 10);
    await vi.advanceTimersByTimeAsync(500);
    expect([calls("generate_thumbnail").length, picture()]).toEqual([1, null]);
  });

  it("drops an answer for a row no longer hovered, and keeps the cache bounded", async () => {
    const { preview, ipc, picture } = setup();
    let release!: (v: string) => void;
    ipc.handlers.generate_thumbnail = () => new Promise<string>((r) => (release = r));
    preview.enter(media("slow.jpg"), 0, 0);
    await vi.advanceTimersByTimeAsync(120);
    preview.leave();
    release("late-picture");
    await flush();
    expect(picture()).toBeNull();

    ipc.handlers.generate_thumbnail = () => null;
    for (let i = 0; i < THUMBNAIL_CACHE_LIMIT + 5; i++) {
      preview.enter(media(`f${i}.jpg`), 0, 0);
      await vi.advanceTimersByTimeAsync(120);
    }
    expect(preview.cachedThumbnails).toBeLessThanOrEqual(THUMBNAIL_CACHE_LIMIT + 1);
  });

  it("asks a video's duration once, then throttles scrub frames to one per 80 ms and shows only the newest", async () => {
    const { preview, calls, picture } = setup();
    preview.enter(CLIP, 0, 0);
    await flush();
    preview.leave();
    preview.enter(CLIP, 0, 0);
    await flush();
    expect(calls("video_duration")).toHaveLength(1);

    preview.move(CLIP, 0, 0, 0.1); // sent at once: t = 1 s
    preview.move(CLIP, 0, 0, 0.2); // within 80 ms: delayed…
    preview.move(CLIP, 0, 0, 0.3); // …and replaced
    await flush();
    expect(calls("generate_video_frame").map((c) => c.args!.timestamp)).toEqual([1]);
    await vi.advanceTimersByTimeAsync(79);
    expect(calls("generate_video_frame")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("generate_video_frame").map((c) => c.args!.timestamp)).toEqual([1, 3]);
    expect(picture()).toBe("frame:3.00");
    preview.move(CLIP, 0, 0, 1.7); // clamped to the end
    await vi.advanceTimersByTimeAsync(80);
    expect(calls("generate_video_frame").at(-1)!.args!.timestamp).toBe(10);
  });

  it("scrubs on its own after 500 ms still: 0.12 s steps, one request at a time, 120 ms after each answer, wrapping to 0", async () => {
    const { preview, calls, picture } = setup();
    preview.enter(CLIP, 0, 0);
    await flush();
    preview.move(CLIP, 0, 0, 0.99); // t = 9.9 s
    await vi.advanceTimersByTimeAsync(499);
    expect(calls("generate_video_frame")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1); // scrub starts: 9.9 + 0.12 > 10 → 0
    expect(calls("generate_video_frame").at(-1)!.args!.timestamp).toBe(0);
    await vi.advanceTimersByTimeAsync(120);
    expect(calls("generate_video_frame").at(-1)!.args!.timestamp).toBeCloseTo(0.12);
    await vi.advanceTimersByTimeAsync(119);
    expect(calls("generate_video_frame")).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls("generate_video_frame")).toHaveLength(4);
    expect(picture()).toBe("frame:0.24");
    preview.leave();
    await vi.advanceTimersByTimeAsync(1000);
    expect([calls("generate_video_frame").length, picture()]).toEqual([4, null]);
  });

  it("stops scrubbing when a frame request fails", async () => {
    const { preview, calls } = setup({ failFrames: true });
    preview.enter(CLIP, 0, 0);
    await flush();
    preview.move(CLIP, 0, 0, 0.5);
    await vi.advanceTimersByTimeAsync(500 + 1000);
    expect(calls("generate_video_frame")).toHaveLength(2); // the move's frame and the scrub's first
  });
});
