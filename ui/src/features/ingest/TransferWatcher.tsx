// Mounted for the life of the main window, outside any screen: a card pulled out during a
// transfer cancels it even while the media transfer screen is hidden.
import { toast } from "sonner";
import { cancelCopy } from "@/lib/desktop/commands";
import { useDesktopEvent } from "@/lib/desktop/events";
import { transferStore } from "./transfer-store";

export function TransferWatcher() {
  useDesktopEvent("volume-unmounted", (volume) => {
    if (!volume || volume.path !== transferStore.source()) return;
    transferStore.drop();
    cancelCopy().catch(() => undefined);
    toast.error(`Disk aktarım sırasında çıkarıldı: ${volume.name}`, {
      description: "Aktarım iptal edildi — yarım dosya hedefte kalmış olabilir.",
    });
  });
  return null;
}
