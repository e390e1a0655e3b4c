// Version comparison and the update decision.
import type { UpdatePolicy } from "@contract/procedures/workspace";

/** By the first three dot-separated numbers; a missing or non-numeric part counts as 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => {
    const items = v.split(".");
    return [0, 1, 2].map((i) => {
      const p = items[i] ?? "";
      return /^\d+$/.test(p) ? Number(p) : 0;
    });
  };
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < 3; i++) {
    if (x[i]! !== y[i]!) return x[i]! < y[i]! ? -1 : 1;
  }
  return 0;
}

export type { UpdatePolicy } from "@contract/procedures/workspace";

export interface UpdateDecision {
  current: string;
  policy: UpdatePolicy | null;
  needsUpdate: boolean;
  force: boolean;
}

export function decide(current: string, policy: UpdatePolicy | null): UpdateDecision {
  if (!policy) return { current, policy: null, needsUpdate: false, force: false };
  const needsUpdate = compareVersions(current, policy.version) < 0;
  const force = needsUpdate && policy.forceUpdate && compareVersions(current, policy.minVersion) < 0;
  return { current, policy, needsUpdate, force };
}
