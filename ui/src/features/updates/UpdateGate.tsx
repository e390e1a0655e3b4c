import { useEffect, useState, type ReactNode } from "react";
import { addUpgradeListener } from "@/lib/api";
import { appVersion } from "@/lib/desktop";
import { fetchUpdatePolicy, reportUpdateError } from "./api";
import { UpdateController, type CheckState, type UpdateDeps } from "./controller";
import { ForcedUpdateScreen } from "./ForcedUpdateScreen";
import { readSkippedVersion, writeSkippedVersion } from "./rules/skipped-version";
import { showUpdateToast } from "./UpdateToast";

export const browserUpdateDeps: UpdateDeps = {
  currentVersion: () => appVersion(),
  fetchPolicy: () => fetchUpdatePolicy(),
  showOffer: (policy, handlers) => showUpdateToast(policy, handlers),
  readSkipped: readSkippedVersion,
  writeSkipped: writeSkippedVersion,
  report: reportUpdateError,
  now: () => Date.now(),
  onUpgradeRequired: (fn) => addUpgradeListener(fn),
  onFocus: (fn) => {
    window.addEventListener("focus", fn);
    return () => window.removeEventListener("focus", fn);
  },
};

/**
 * Runs the update checks for the life of the main window and shows the forced-update screen
 * instead of `children` while the running version is no longer accepted.
 */
export function UpdateGate({ children, deps = browserUpdateDeps }: { children: ReactNode; deps?: UpdateDeps }) {
  const [controller] = useState(() => new UpdateController(deps));
  const [state, setState] = useState<CheckState>(controller.current);
  useEffect(() => {
    const unsubscribe = controller.subscribe(setState);
    const stop = controller.start();
    return () => {
      unsubscribe();
      stop();
    };
  }, [controller]);
  if (state.status === "force") return <ForcedUpdateScreen decision={state.decision} />;
  return <>{children}</>;
}
