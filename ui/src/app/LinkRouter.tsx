// Routes "navigate" links and the link the app was started with. Mounted inside the signed-in
// workspace: it subscribes first and only then takes the pending link, so none is lost.
import { useEffect, useRef } from "react";
import { takePendingDeepLink } from "@/lib/desktop/commands";
import { subscribeEvent } from "@/lib/desktop/events";
import { useNavActions } from "@/shared/navigation";
import { followLink } from "@/shared/link-routing";
import { useSession } from "@/shared/session-context";

export function LinkRouter() {
  const { go, openTask } = useNavActions();
  const { apiUrl } = useSession();
  const route = useRef<(link: unknown) => void>(() => {});
  route.current = (link) => {
    if (typeof link !== "string") return;
    followLink(link, apiUrl, { go, openTask });
  };
  useEffect(
    () =>
      subscribeEvent(
        "navigate",
        (link) => route.current(link),
        () => {
          takePendingDeepLink().then(
            (link) => {
              if (link) route.current(link);
            },
            () => undefined,
          );
        },
      ),
    [],
  );
  return null;
}
