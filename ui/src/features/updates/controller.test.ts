import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHECK_INTERVAL_MS, FIRST_CHECK_MS, FOCUS_STALE_MS, UpdateController, type OfferHandlers, type UpdateDeps } from "./controller";
import type { UpdatePolicy } from "./rules/version";

const policy = (over: Partial<UpdatePolicy> = {}): UpdatePolicy => ({
  version: "1.2.0",
  minVersion: "1.0.0",
  releaseNotes: "",
  forceUpdate: true,
  ...over,
});

function setup(answer: () => Promise<UpdatePolicy> = async () => policy()) {
  let skipped: string | null = null;
  let upgrade: (() => void) | null = null;
  let focus: (() => void) | null = null;
  const offers: { policy: UpdatePolicy; handlers: OfferHandlers }[] = [];
  const deps: UpdateDeps = {
    currentVersion: async () => "1.1.0",
    fetchPolicy: vi.fn(answer),
    showOffer: (p, handlers) => offers.push({ policy: p, handlers }),
    readSkipped: () => skipped,
    writeSkipped: (v) => {
      skipped = v;
    },
    report: vi.fn(),
    now: () => Date.now(),
    onUpgradeRequired: (fn) => {
      upgrade = fn;
      return () => (upgrade = null);
    },
    onFocus: (fn) => {
      focus = fn;
      return () => (focus = null);
    },
  };
  const controller = new UpdateController(deps);
  return {
    controller,
    deps,
    offers,
    skipped: () => skipped,
    fireUpgrade: () => upgrade?.(),
    fireFocus: () => focus?.(),
  };
}

describe("one check", () => {
  it.each([
    ["toast only while the running version is still accepted", policy(), "idle", 1],
    ["forced below the minimum", policy({ minVersion: "1.2.0" }), "force", 0],
    ["not forced when the platform does not force", policy({ minVersion: "1.2.0", forceUpdate: false }), "idle", 1],
    ["nothing when up to date", policy({ version: "1.1.0" }), "idle", 0],
    ["nothing for an older policy version", policy({ version: "1.0.9" }), "idle", 0],
  ])("%s", async (_name, answer, status, offers) => {
    const t = setup(async () => answer);
    await t.controller.runCheck();
    expect(t.controller.current.status).toBe(status);
    expect(t.offers).toHaveLength(offers);
  });

  it("a failing platform check counts as no update and never blocks the window", async () => {
    const t = setup(async () => {
      throw new Error("offline");
    });
    await t.controller.runCheck();
    expect(t.controller.current.status).toBe("idle");
    expect(t.offers).toHaveLength(0);
    expect(t.deps.report).not.toHaveBeenCalled();
  });

  it("a later check that is not forced returns the window to idle", async () => {
    let answer = policy({ minVersion: "1.2.0" });
    const t = setup(async () => answer);
    await t.controller.runCheck();
    expect(t.controller.current.status).toBe("force");
    answer = policy();
    await t.controller.runCheck();
    expect(t.controller.current.status).toBe("idle");
  });

  it("skipping remembers the version across runs; closing only for this run", async () => {
    const first = setup();
    await first.controller.runCheck();
    first.offers[0]!.handlers.onSkip();
    expect(first.skipped()).toBe("1.2.0");
    await first.controller.runCheck();
    expect(first.offers).toHaveLength(1);

    // A new run that reads the stored choice: 1.2.0 stays quiet, 1.2.1 is offered.
    let answer = policy();
    const second = setup(async () => answer);
    second.deps.readSkipped = () => "1.2.0";
    await second.controller.runCheck();
    expect(second.offers).toHaveLength(0);
    answer = policy({ version: "1.2.1" });
    await second.controller.runCheck();
    expect(second.offers.map((o) => o.policy.version)).toEqual(["1.2.1"]);

    const third = setup();
    await third.controller.runCheck();
    third.offers[0]!.handlers.onDismiss();
    await third.controller.runCheck();
    expect(third.offers).toHaveLength(1);
    expect(third.skipped()).toBeNull();
    // The next run offers it again.
    const fourth = setup();
    await fourth.controller.runCheck();
    expect(fourth.offers).toHaveLength(1);
  });

  it("an unexpected failure is reported with its context and the next check still runs", async () => {
    const t = setup();
    t.deps.currentVersion = async () => {
      throw new Error("bridge gone");
    };
    await t.controller.runCheck();
    expect(t.deps.report).toHaveBeenCalledWith(expect.any(Error), "app-update:runCheck");
    t.deps.currentVersion = async () => "1.1.0";
    await t.controller.runCheck();
    expect(t.offers).toHaveLength(1);
  });

  it("a check that is already running is not started twice", async () => {
    let release!: (p: UpdatePolicy) => void;
    const t = setup(() => new Promise((r) => (release = r)));
    const first = t.controller.runCheck();
    await t.controller.runCheck();
    await vi.waitFor(() => expect(release).toBeDefined());
    release(policy());
    await first;
    expect(t.deps.fetchPolicy).toHaveBeenCalledTimes(1);
  });
});

describe("schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("first after 30 s, then every 6 h, on focus after 4 h, at once on a 426", async () => {
    const t = setup();
    const stop = t.controller.start();
    const calls = () => (t.deps.fetchPolicy as ReturnType<typeof vi.fn>).mock.calls.length;

    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(calls()).toBe(0);
    t.fireFocus(); // no answer yet: focus alone does not check
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toBe(1);

    await vi.advanceTimersByTimeAsync(FOCUS_STALE_MS);
    t.fireFocus(); // exactly 4 h: not yet
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    t.fireFocus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(2);

    t.fireUpgrade();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls()).toBe(3);

    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FOCUS_STALE_MS - 1);
    expect(calls()).toBe(4);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(calls()).toBe(5);

    stop();
    t.fireUpgrade();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS * 2);
    expect(calls()).toBe(5);
  });
});
