// The offer of an optional update, as one persistent toast slot, and installing from it.
import { toast } from "sonner";
import type { OfferHandlers } from "./controller";
import { errorMessage, installUpdate } from "./api";
import { progressText } from "./progress";
import type { UpdatePolicy } from "./version";

export const UPDATE_TOAST_ID = "app-update-available";
export const DEFAULT_DESCRIPTION = "Yeni bir güncelleme yayımlandı";
export const INSTALLED_TEXT = "Güncelleme kuruldu, yeniden başlatılıyor...";

export async function installFromToast(version: string, install = installUpdate): Promise<void> {
  toast.loading("Güncelleme hazırlanıyor...", { id: UPDATE_TOAST_ID, duration: Infinity });
  try {
    await install((p) => toast.loading(progressText(p.progress), { id: UPDATE_TOAST_ID, duration: Infinity }));
    toast.success(INSTALLED_TEXT, { id: UPDATE_TOAST_ID, duration: 4000 });
  } catch (error) {
    toast.error(`v${version} güncellemesi başarısız`, {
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
        chosen = true;
        event.preventDefault(); // the slot stays, now showing the install's progress
        void installFromToast(policy.version, install);
      },
    },
    cancel: {
      label: "Atla",
      onClick: () => {
        chosen = true;
        handlers.onSkip();
      },
    },
    onDismiss: () => {
      if (!chosen) handlers.onDismiss();
    },
  });
}
