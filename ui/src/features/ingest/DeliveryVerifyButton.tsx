// "Teslimatı Doğrula": pick a delivered folder, read every file its ASC MHL history lists again,
// and show what is missing, changed or new, with the report one click away.
import { ShieldCheck } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { toast } from "@/components/ui/sonner";
import { cancelVerifyDelivery, openTransferReport, verifyDelivery } from "@/lib/desktop/commands";
import { listenEvent } from "@/lib/desktop/events";
import type { DeliveryCheck } from "@/lib/desktop/types";
import { openDialog } from "@/lib/desktop/window";
import { failureText } from "./api";

export function checkSummary(c: DeliveryCheck): { kind: "success" | "warning" | "error"; title: string; description?: string } {
  if (c.cancelled) return { kind: "warning", title: "Doğrulama iptal edildi" };
  const problems = [
    c.changed_files.length ? `${c.changed_files.length} dosya değişmiş` : "",
    c.missing_files.length ? `${c.missing_files.length} dosya eksik` : "",
    c.new_files.length ? `${c.new_files.length} yeni dosya` : "",
  ].filter(Boolean);
  if (c.success) return { kind: "success", title: `Teslimat doğrulandı · ${c.verified_files} dosya sağlam` };
  const names = [...c.changed_files, ...c.missing_files, ...c.new_files].slice(0, 3).join(", ");
  return {
    kind: c.changed_files.length || c.missing_files.length ? "error" : "warning",
    title: problems.length ? `Teslimatta sorun var: ${problems.join(", ")}` : "Teslimat doğrulanamadı",
    description: names || c.errors[0],
  };
}

export function DeliveryVerifyButton() {
  const [running, setRunning] = useState(false);
  const toastId = useRef<string | number | null>(null);

  const run = async () => {
    if (running) return;
    let folder: string | null;
    try {
      folder = await openDialog({ directory: true, title: "Doğrulanacak Teslimat Klasörü" });
    } catch {
      toast.error("Klasör seçilemedi");
      return;
    }
    if (!folder) return;
    setRunning(true);
    const cancel = { label: "İptal", onClick: () => void cancelVerifyDelivery().catch(() => undefined) };
    toastId.current = toast.loading("Teslimat doğrulanıyor…", { action: cancel, duration: Infinity });
    const unlisten = await listenEvent("delivery-verify-progress", (p) => {
      if (!p || toastId.current === null) return;
      toast.loading(`Teslimat doğrulanıyor… %${Math.floor(p.percent)}`, {
        id: toastId.current,
        description: p.done ? undefined : `${p.file_name} (${p.file_index + 1}/${p.total_files})`,
        action: cancel,
        duration: Infinity,
      });
    }).catch(() => null);
    try {
      const check = await verifyDelivery(folder);
      const s = checkSummary(check);
      const report = check.report_path;
      toast[s.kind](s.title, {
        id: toastId.current ?? undefined,
        description: s.description,
        duration: 15000,
        action: report ? { label: "Raporu Aç", onClick: () => void openTransferReport(report).catch((e) => toast.error(failureText(e))) } : undefined,
      });
    } catch (e) {
      toast.error("Teslimat doğrulanamadı", { id: toastId.current ?? undefined, description: failureText(e), duration: 10000 });
    } finally {
      unlisten?.();
      toastId.current = null;
      setRunning(false);
    }
  };

  return (
    <Button variant="outline" size="sm" onClick={() => void run()} disabled={running}>
      <ShieldCheck aria-hidden="true" />
      Teslimatı Doğrula
    </Button>
  );
}
