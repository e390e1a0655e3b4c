// The hover preview of the file list. Thumbnails and video frames are costly host calls, so
// this throttles them: a thumbnail only after 120 ms on one row and once per file (cache of
// at most 500), a duration once per video, scrub frames at most one per 80 ms, automatic scrub
// frames one at a time with 120 ms between an answer and the next request. Answers for rows no
// longer hovered, or overtaken by a newer request, are dropped.
import type { MediaFile } from "@/lib/desktop/types";

export const THUMBNAIL_DELAY_MS = 120;
export const THUMBNAIL_CACHE_LIMIT = 500;
export const FRAME_INTERVAL_MS = 80;
export const SCRUB_START_MS = 500;
export const SCRUB_STEP_SECONDS = 0.12;
export const SCRUB_PAUSE_MS = 120;

export interface PreviewHost {
  thumbnail(path: string, size: number): Promise<string | null>;
  duration(path: string): Promise<number | null>;
  frame(path: string, timestamp: number): Promise<string | null>;
}

export interface PreviewState {
  picture: string;
  x: number;
  y: number;
}

/** Where the box goes: right of the pointer and above it, kept inside the window. */
export function previewPosition(px: number, py: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(px + 16, width - 280), y: Math.min(Math.max(py - 80, 8), height - 220) };
}

type Timer = ReturnType<typeof setTimeout>;

export class HoverPreview {
  private thumbs = new Map<string, string | null>();
  private durations = new Map<string, number | null>();
  private askingDuration = new Set<string>();
  private hovered: string | null = null;
  private px = 0;
  private py = 0;
  private state: PreviewState | null = null;
  private listeners = new Set<() => void>();

  private thumbTimer: Timer | null = null;
  private scrubStartTimer: Timer | null = null;
  private delayedFrame: Timer | null = null;
  private scrubTimer: Timer | null = null;
  private lastFrameAt = -Infinity;
  private seq = 0;
  private scrubRun = 0;

  constructor(
    private readonly host: PreviewHost,
    private readonly windowSize: () => { width: number; height: number } = () => ({
      width: window.innerWidth,
      height: window.innerHeight,
    }),
    private readonly now: () => number = () => performance.now(),
  ) {}

  // ---- for the box component (useSyncExternalStore) ----
  subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => void this.listeners.delete(fn);
  };
  snapshot = (): PreviewState | null => this.state;

  get cachedThumbnails(): number {
    return this.thumbs.size;
  }

  /** Another card, a changed card or a reset: both caches go. */
  clearCaches(): void {
    this.thumbs.clear();
    this.durations.clear();
  }

  enter(file: MediaFile, px: number, py: number): void {
    this.leave();
    if (file.kind === "audio") return;
    const path = file.path;
    this.hovered = path;
    this.px = px;
    this.py = py;
    if (this.thumbs.size > THUMBNAIL_CACHE_LIMIT) {
      const first = this.thumbs.keys().next();
      if (!first.done) this.thumbs.delete(first.value);
    }
    if (file.kind === "video" && !this.durations.has(path) && !this.askingDuration.has(path)) {
      this.askingDuration.add(path);
      this.host.duration(path).then(
        (d) => {
          this.askingDuration.delete(path);
          this.durations.set(path, typeof d === "number" && Number.isFinite(d) && d > 0 ? d : null);
        },
        () => this.askingDuration.delete(path),
      );
    }
    if (this.thumbs.has(path)) {
      const picture = this.thumbs.get(path);
      if (picture) this.show(picture);
      return;
    }
    this.thumbTimer = setTimeout(() => {
      this.thumbTimer = null;
      this.host.thumbnail(path, 256).then(
        (picture) => {
          this.thumbs.set(path, picture || null);
          if (picture && this.hovered === path) this.show(picture);
        },
        () => undefined,
      );
    }, THUMBNAIL_DELAY_MS);
  }

  /** `fraction`: the pointer's position across the row, 0 at its left edge. */
  move(file: MediaFile, px: number, py: number, fraction: number): void {
    if (this.hovered !== file.path) return;
    this.px = px;
    this.py = py;
    if (this.state) this.show(this.state.picture);
    const duration = file.kind === "video" ? this.durations.get(file.path) : null;
    if (!duration) return;
    const time = Math.min(Math.max(fraction, 0), 1) * duration;
    this.stopScrub();
    if (this.scrubStartTimer) clearTimeout(this.scrubStartTimer);
    this.scrubStartTimer = setTimeout(() => {
      this.scrubStartTimer = null;
      this.startScrub(file.path, time, duration);
    }, SCRUB_START_MS);
    this.requestFrameThrottled(file.path, time);
  }

  leave(): void {
    this.hovered = null;
    for (const t of [this.thumbTimer, this.scrubStartTimer, this.delayedFrame, this.scrubTimer]) if (t) clearTimeout(t);
    this.thumbTimer = this.scrubStartTimer = this.delayedFrame = this.scrubTimer = null;
    this.stopScrub();
    if (this.state) {
      this.state = null;
      this.notify();
    }
  }

  private requestFrameThrottled(path: string, time: number): void {
    if (this.delayedFrame) {
      clearTimeout(this.delayedFrame);
      this.delayedFrame = null;
    }
    const wait = this.lastFrameAt + FRAME_INTERVAL_MS - this.now();
    const send = () => void this.requestFrame(path, time).catch(() => undefined);
    if (wait <= 0) {
      send();
      return;
    }
    this.delayedFrame = setTimeout(() => {
      this.delayedFrame = null;
      send();
    }, wait);
  }

  private requestFrame(path: string, time: number): Promise<string | null> {
    const seq = ++this.seq;
    this.lastFrameAt = this.now();
    return this.host.frame(path, time).then((picture) => {
      if (picture && this.hovered === path && seq === this.seq) this.show(picture);
      return picture;
    });
  }

  private startScrub(path: string, from: number, duration: number): void {
    const run = ++this.scrubRun;
    let time = from;
    const step = () => {
      if (run !== this.scrubRun || this.hovered !== path) return;
      time = time + SCRUB_STEP_SECONDS > duration ? 0 : time + SCRUB_STEP_SECONDS;
      this.requestFrame(path, time).then(
        () => {
          if (run !== this.scrubRun) return;
          this.scrubTimer = setTimeout(step, SCRUB_PAUSE_MS);
        },
        () => {
          if (run === this.scrubRun) this.stopScrub();
        },
      );
    };
    step();
  }

  private stopScrub(): void {
    this.scrubRun++;
    if (this.scrubTimer) {
      clearTimeout(this.scrubTimer);
      this.scrubTimer = null;
    }
  }

  private show(picture: string): void {
    const { width, height } = this.windowSize();
    this.state = { picture, ...previewPosition(this.px, this.py, width, height) };
    this.notify();
  }

  private notify(): void {
    for (const fn of Array.from(this.listeners)) fn();
  }
}
