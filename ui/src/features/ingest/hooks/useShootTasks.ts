// The shoot tasks waiting for a transfer, and "Aktarımı Tamamla" on one of them.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "@/components/ui/sonner";
import { messageDialog } from "@/lib/desktop/window";
import { userErrorText } from "@/lib/error-text";
import { taskKeys } from "@/lib/query-keys";
import { useActiveQuery } from "@/shared/screen-activity";
import { listShoots, markTransferred, SHOOTS_INPUT, type ShootTask } from "../api";
import { transferStore } from "../transfer-store";

export function useShootTasks(enabled: boolean) {
  const queryClient = useQueryClient();
  const [completing, setCompleting] = useState<string | null>(null);
  const query = useActiveQuery({
    queryKey: taskKeys.shoots(SHOOTS_INPUT),
    queryFn: ({ signal }) => listShoots(signal),
    enabled,
  });

  const complete = async (t: ShootTask) => {
    // Nothing of this task came through a transfer here: a slip of the pointer must not mark it.
    if (!transferStore.covered(t.id)) {
      const confirmed = await messageDialog({
        title: "Aktarımı Tamamla",
        message: `Bu oturumda "${t.title}" için aktarım yapılmadı. "${t.title}" aktarılmış olarak işaretlensin mi?`,
        okLabel: "Aktarıldı Olarak İşaretle",
        cancelLabel: "İptal",
      }).catch(() => false);
      if (!confirmed) return;
    }
    setCompleting(t.id);
    try {
      await markTransferred(t.id);
      toast.success('Durum "Aktarıldı" olarak güncellendi');
      void queryClient.invalidateQueries({ queryKey: taskKeys.all });
    } catch (e) {
      toast.error("Durum değiştirilemedi", { description: userErrorText(e) });
    } finally {
      setCompleting(null);
    }
  };

  return { query, tasks: query.data ?? [], completing, complete };
}
