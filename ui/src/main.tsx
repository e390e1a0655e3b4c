// Start-up of every web view. The theme was applied by theme-init.js before this runs.
import "./styles.css";
import { mountUi } from "./app/roots";
import { initCrashReporting } from "./lib/crash-reporting";
import { windowLabel } from "./lib/desktop";
import { environmentResult } from "./lib/environment";
import { currentPlatform } from "./lib/platform";

const container = document.getElementById("root")!;

if (!environmentResult.ok) {
  // A misconfigured development build stops here rather than talk to the wrong server.
  container.textContent = environmentResult.error;
} else {
  initCrashReporting();
  mountUi(container, { windowLabel: windowLabel(), platform: currentPlatform() });
}
