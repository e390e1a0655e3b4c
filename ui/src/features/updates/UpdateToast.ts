// The offer of an optional update, as one persistent toast slot, and installing from it.
import { toast } from "sonner";
import type { OfferHandlers } from "./controller";
import { errorMessage, INSTALLED_TEXT, installUpdate } from "./api";
import { progressText } from "./rules/progress";
import type { UpdatePolicy } from "./rules/version";

export const UPDATE_TOAST_ID = "app-update-available";
export const DEFAULT_DESCRIPTION = "Yeni bir güncelleme yayımlandı";
export { INSTALLED_TEXT };

// The loading toast replaces the offer: its buttons go, so a second press cannot start a second
// install and "Atla" cannot mark a version skipped while it is being installed.
const WITHOUT_OFFER = { action: undefined, cancel: undefined, onDismiss: undefined, duration: Infinity } as const;

export async function installFromToast(version: string, install = installUpdate): Promise<void> {
  toast.loading("Güncelleme hazırlanıyor...", { ...WITHOUT_OFFER, id: UPDATE_TOAST_ID });
  try {
    await install((p) => toast.loading(progressText(p.progress), { ...WITHOUT_OFFER, id: UPDATE_TOAST_ID }));
    toast.success(INSTALLED_TEXT, { ...WITHOUT_OFFER, id: UPDATE_TOAST_ID, duration: 4000 });
  } catch (error) {
    toast.error(`v${version} güncellemesi başarısız`, {
      ...WITHOUT_OFFER,
      id: UPDATE_TOAST_ID,
      description: errorMessage(error),
      duration: 10_000,
    });
  }
}

export function showUpdateToast(policy: UpdatePolicy, handlers: OfferHandlers, install = installUpdate): void {
  // Only the user's own closing counts as dismissing; replacing the toast does not.
  let chosen = false;
  toast.info(`v${policy.version} mevcut`, {
    id: UPDATE_TOAST_ID,
    description: policy.releaseNotes || DEFAULT_DESCRIPTION,
    duration: Infinity,
    action: {
      label: "Güncelle",
      onClick: (event) => {
        event.preventDefault(); // the slot stays, now showing the install's progress
        if (chosen) return;
        chosen = true;
        void installFromToast(policy.version, install);
      },
    },
    cancel: {
      label: "Atla",
      onClick: () => {
        if (chosen) return;
        chosen = true;
        handlers.onSkip();
      },
    },
    onDismiss: () => {
      if (!chosen) handlers.onDismiss();
    },
  });
}
