// One running stand-in: the agency's state, the sign-in store, the configuration and the faults
// that tests arm through the control surface.
import { AuthStore } from "./auth.ts";
import type { ProcedureErrorJson } from "./codec.ts";
import { loadFrom, saveTo, seedState } from "./state.ts";
import type { State } from "./types.ts";

export interface SimConfig {
  /** Lifetime of access tokens in seconds; short, so the refresh paths really run. */
  accessTtlSeconds: number;
  refreshTtlSeconds: number;
  /** Clients whose x-app-version is below this get 426; empty turns the check off. */
  minAppVersion: string;
  /** Gap between the pieces of a streamed assistant reply. */
  chatPieceDelayMs: number;
}

export interface Fault {
  path: string;
  remaining: number;
  status?: number;
  error?: ProcedureErrorJson;
  body?: string;
}

export interface Delay {
  path: string | null;
  ms: number;
}

export const DEFAULT_CONFIG: SimConfig = {
  accessTtlSeconds: 900,
  refreshTtlSeconds: 30 * 24 * 3600,
  minAppVersion: "",
  chatPieceDelayMs: 110,
};

export class Sim {
  state: State;
  auth: AuthStore;
  config: SimConfig;
  faults: Fault[] = [];
  delays: Delay[] = [];
  offline = false;
  private saveTimer: NodeJS.Timeout | null = null;
  /** What the command line asked for; a reset returns to it. */
  private readonly startConfig: SimConfig;

  constructor(
    config: Partial<SimConfig> = {},
    private dataPath: string | null = null,
  ) {
    this.config = { ...DEFAULT_CONFIG, ...config };
    this.startConfig = { ...this.config };
    this.auth = new AuthStore({
      accessTtlSeconds: this.config.accessTtlSeconds,
      refreshTtlSeconds: this.config.refreshTtlSeconds,
      codeTtlSeconds: 300,
      now: () => Date.now(),
    });
    const saved = dataPath ? loadFrom(dataPath) : null;
    this.state = saved?.state ?? seedState();
    if (saved?.auth) this.auth.restore(saved.auth);
  }

  setConfig(patch: Partial<SimConfig>): void {
    Object.assign(this.config, patch);
    this.auth.options.accessTtlSeconds = this.config.accessTtlSeconds;
    this.auth.options.refreshTtlSeconds = this.config.refreshTtlSeconds;
  }

  /** As just started: one stand-in can then serve test after test without one's changes reaching the next. */
  reset(): void {
    this.setConfig({ ...this.startConfig });
    this.state = seedState();
    this.auth.reset();
    this.faults = [];
    this.delays = [];
    this.offline = false;
    this.changed();
  }

  /** The armed fault for this path, used up by this call. */
  takeFault(path: string): Fault | null {
    // "*" stands for every procedure; routes (paths starting with "/") are only matched exactly.
    const i = this.faults.findIndex((f) => f.path === path || (f.path === "*" && !path.startsWith("/")));
    if (i < 0) return null;
    const fault = this.faults[i]!;
    fault.remaining--;
    if (fault.remaining <= 0) this.faults.splice(i, 1);
    return fault;
  }

  delayFor(path: string): number {
    let ms = 0;
    for (const d of this.delays) if (d.path === null || d.path === path) ms = Math.max(ms, d.ms);
    return ms;
  }

  user(id: string) {
    return this.state.users.find((u) => u.id === id);
  }

  /** Marks the state as changed; with a data file it is written shortly after. */
  changed(): void {
    if (!this.dataPath || this.saveTimer) return;
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      this.save();
    }, 200);
  }

  save(): void {
    if (!this.dataPath) return;
    if (this.saveTimer) {
      clearTimeout(this.saveTimer);
      this.saveTimer = null;
    }
    try {
      saveTo(this.dataPath, { state: this.state, auth: this.auth.toJSON() });
    } catch (e) {
      console.error(`platform-sim: could not save ${this.dataPath}: ${(e as Error).message}`);
    }
  }
}
