// A recording of the session for crash reports: kept in memory only, and sent only once the
// session has an error. Every text is masked and every medium blocked before an event is kept:
// the recorder masks text nodes and inputs, and `scrub` masks what it leaves (attribute values
// such as aria-label, title, alt, placeholder, and any text in incremental events), so no word
// of the page leaves the machine.

/** The rrweb recorder's event as far as we touch it. */
export interface ReplayEvent {
  type: number;
  timestamp: number;
  data?: unknown;
}

export type RecordFn = (options: {
  emit(event: ReplayEvent, isCheckout?: boolean): void;
  [option: string]: unknown;
}) => (() => void) | undefined;

// Attributes whose values carry no page text; every other attribute value is masked.
const SAFE_ATTRIBUTES = new Set([
  "class", "style", "role", "type", "hidden", "disabled", "tabindex", "width", "height", "viewBox", "d", "fill",
  "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "cx", "cy", "r", "x", "y", "x1", "x2", "y1", "y2",
  "points", "rx", "ry", "xmlns", "aria-hidden", "aria-current", "aria-expanded", "aria-checked", "aria-pressed",
  "aria-disabled", "aria-busy", "data-expanded", "data-page", "data-state", "data-side", "rel", "dir", "lang",
]);
// Text-bearing members of rrweb's events (snapshots, mutations, inputs).
const TEXT_KEYS = new Set(["textContent", "text", "value"]);

const mask = (text: string) => text.replace(/\S/g, "*");

/** Masks every text and non-structural attribute value in a recorder event (a copy). */
export function scrub<T>(value: T): T {
  if (Array.isArray(value)) return value.map((v) => scrub(v)) as T;
  if (value === null || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    if (key === "attributes" && v && typeof v === "object" && !Array.isArray(v)) {
      const attrs: Record<string, unknown> = {};
      for (const [name, a] of Object.entries(v as Record<string, unknown>)) {
        attrs[name] = typeof a === "string" && !SAFE_ATTRIBUTES.has(name) ? mask(a) : scrub(a);
      }
      out[key] = attrs;
    } else if (TEXT_KEYS.has(key) && typeof v === "string") {
      out[key] = mask(v);
    } else {
      out[key] = scrub(v);
    }
  }
  return out as T;
}

/** The recorder's options: all text masked, all media blocked, nothing inlined. */
export const RECORD_OPTIONS = {
  maskAllInputs: true,
  maskTextSelector: "*",
  maskTextClass: /./,
  blockSelector: "img,picture,video,audio,canvas,iframe,object,embed,image",
  inlineImages: false,
  inlineStylesheet: false,
  recordCanvas: false,
  collectFonts: false,
  // A full snapshot every minute: the buffer then holds at most the last two minutes.
  checkoutEveryNms: 60_000,
} as const;

/**
 * Records into a rolling buffer (from the last full snapshot but one) until `take` hands the
 * buffer over; a session that never errs never calls `take`, so nothing leaves memory.
 */
export class SessionRecorder {
  private previous: ReplayEvent[] = [];
  private current: ReplayEvent[] = [];
  private stop: (() => void) | undefined;

  start(record: RecordFn): void {
    if (this.stop) return;
    this.stop =
      record({
        ...RECORD_OPTIONS,
        emit: (event, isCheckout) => {
          if (isCheckout) {
            this.previous = this.current;
            this.current = [];
          }
          this.current.push(scrub(event));
        },
      }) ?? (() => {});
  }

  /** The events kept so far, oldest first; the buffer starts again empty. */
  take(): ReplayEvent[] {
    const events = [...this.previous, ...this.current];
    this.previous = [];
    this.current = [];
    return events;
  }

  end(): void {
    this.stop?.();
    this.stop = undefined;
  }
}
