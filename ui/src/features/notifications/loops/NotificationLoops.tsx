// The main window's periodic work for the tray and the platform, mounted with the workspace
// whether or not anyone is signed in; each loop idles (or reports an idle state) while
// signed out.
import { useSession } from "@/shared/session-context";
import { usePomodoroLoop } from "./pomodoro-loop";
import { usePresenceLoop } from "./presence-loop";
import { useTimerLoop } from "./timer-loop";
import { useUnreadLoop } from "./unread-loop";

export function NotificationLoops() {
  const { authenticated, loading } = useSession();
  const signedIn = authenticated && !loading;
  useUnreadLoop(signedIn, loading);
  useTimerLoop(signedIn, loading);
  usePomodoroLoop(signedIn, loading);
  usePresenceLoop(signedIn);
  return null;
}
