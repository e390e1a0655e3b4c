// When the app must or may be updated: one check, its schedule, and what the user chose.
import { decide, type UpdateDecision, type UpdatePolicy } from "./rules/version";

export const FIRST_CHECK_MS = 30_000;
export const CHECK_INTERVAL_MS = 21_600_000;
export const FOCUS_STALE_MS = 14_400_000;

export type CheckState = { status: "idle" } | { status: "force"; decision: UpdateDecision };

export interface OfferHandlers {
  /** "Atla": never offer this version again. */
  onSkip(): void;
  /** Closed without a choice: not again during this run. */
  onDismiss(): void;
}

export interface UpdateDeps {
  currentVersion(): Promise<string>;
  fetchPolicy(): Promise<UpdatePolicy>;
  showOffer(policy: UpdatePolicy, handlers: OfferHandlers): void;
  readSkipped(): string | null;
  writeSkipped(version: string): void;
  report(error: unknown, context: string): void;
  now(): number;
  /** Calls `fn` on every 426 from the platform; answers the removal. */
  onUpgradeRequired(fn: () => void): () => void;
  /** Calls `fn` whenever the window gains focus; answers the removal. */
  onFocus(fn: () => void): () => void;
}

export class UpdateController {
  private state: CheckState = { status: "idle" };
  private readonly listeners = new Set<(s: CheckState) => void>();
  private running = false;
  private disposed = false;
  private lastAnswerAt: number | null = null;
  private readonly dismissed = new Set<string>();

  constructor(private readonly deps: UpdateDeps) {}

  get current(): CheckState {
    return this.state;
  }

  subscribe(fn: (s: CheckState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(next: CheckState) {
    this.state = next;
    for (const fn of Array.from(this.listeners)) fn(next);
  }

  async runCheck(): Promise<void> {
    if (this.disposed || this.running) return;
    this.running = true;
    try {
      const current = await this.deps.currentVersion();
      let policy: UpdatePolicy | null = null;
      try {
        policy = await this.deps.fetchPolicy();
      } catch {
        // An unreachable platform never blocks the window: no policy, no update.
        policy = null;
      }
      this.lastAnswerAt = this.deps.now();
      if (this.disposed) return;
      const decision = decide(current, policy);
      if (decision.force) {
        this.set({ status: "force", decision });
        return;
      }
      if (this.state.status === "force") this.set({ status: "idle" });
      if (!decision.policy || !decision.needsUpdate) return;
      const version = decision.policy.version;
      if (this.dismissed.has(version) || this.deps.readSkipped() === version) return;
      this.deps.showOffer(decision.policy, {
        onSkip: () => {
          this.deps.writeSkipped(version);
          this.dismissed.add(version);
        },
        onDismiss: () => {
          this.dismissed.add(version);
        },
      });
    } catch (error) {
      this.deps.report(error, "app-update:runCheck");
    } finally {
      this.running = false;
    }
  }

  /** Starts the schedule; answers the stop (the window is going away). */
  start(): () => void {
    this.disposed = false;
    const check = () => void this.runCheck();
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      check();
      interval = setInterval(check, CHECK_INTERVAL_MS);
    }, FIRST_CHECK_MS);
    const stopFocus = this.deps.onFocus(() => {
      if (this.lastAnswerAt !== null && this.deps.now() - this.lastAnswerAt > FOCUS_STALE_MS) check();
    });
    const stopUpgrade = this.deps.onUpgradeRequired(check);
    return () => {
      this.disposed = true;
      clearTimeout(first);
      if (interval !== undefined) clearInterval(interval);
      stopFocus();
      stopUpgrade();
      this.listeners.clear();
    };
  }
}
