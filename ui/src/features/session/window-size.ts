// The main window is a small sign-in card when signed out and a full workspace when signed in.
import { useEffect, useRef } from "react";
import { centerWindow, setWindowMinSize, setWindowSize } from "@/lib/desktop/window";

export const SIGNED_IN_MIN = { width: 800, height: 600 } as const;
export const SIGNED_IN_FIRST = { width: 1100, height: 750 } as const;
export const SIGNED_OUT = { width: 420, height: 520 } as const;

const quietly = async (op: () => Promise<unknown>) => {
  try {
    await op();
  } catch {
    // a window manager may refuse a size or a move; the window stays usable either way
  }
};

export function useWindowFollowsSession(loading: boolean, authenticated: boolean): void {
  // The first signed-in state of this run (or after a sign-out) gets the large size once;
  // later renders keep whatever size the user chose.
  const firstSignIn = useRef(true);
  useEffect(() => {
    if (loading) return;
    if (authenticated) {
      const first = firstSignIn.current;
      firstSignIn.current = false;
      void (async () => {
        await quietly(() => setWindowMinSize(SIGNED_IN_MIN.width, SIGNED_IN_MIN.height));
        if (first) {
          await quietly(() => setWindowSize(SIGNED_IN_FIRST.width, SIGNED_IN_FIRST.height));
          await quietly(centerWindow);
        }
      })();
    } else {
      firstSignIn.current = true;
      void (async () => {
        await quietly(() => setWindowMinSize(SIGNED_OUT.width, SIGNED_OUT.height));
        await quietly(() => setWindowSize(SIGNED_OUT.width, SIGNED_OUT.height));
        await quietly(centerWindow);
      })();
    }
  }, [loading, authenticated]);
}
