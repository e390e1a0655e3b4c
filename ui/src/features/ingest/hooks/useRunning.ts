// Whether a transfer is running, readable at once (guards run before React re-renders) and as
// state (what the screen draws). Every hook of the screen that must hold still during a
// transfer asks `now()`.
import { useCallback, useRef, useState } from "react";

export interface Running {
  /** Shown state: true from the start of a transfer until its answer is handled. */
  copying: boolean;
  now(): boolean;
  set(on: boolean): void;
}

export function useRunning(): Running {
  const ref = useRef(false);
  const [copying, setCopying] = useState(false);
  const now = useCallback(() => ref.current, []);
  const set = useCallback((on: boolean) => {
    ref.current = on;
    setCopying(on);
  }, []);
  return { copying, now, set };
}
