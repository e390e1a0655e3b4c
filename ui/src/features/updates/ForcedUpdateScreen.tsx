import { Loader2, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { BrandLogo } from "@/components/brand-logo";
import { Button } from "@/components/ui/button";
import { buildConfig } from "@/lib/build-config";
import { errorMessage, INSTALLED_TEXT, installUpdate } from "./api";
import { progressText, type ProgressState } from "./rules/progress";
import { cancelHostDownload } from "./updater";
import type { UpdateDecision } from "./rules/version";

type Phase =
  | { kind: "idle" }
  | { kind: "installing"; progress: number | undefined }
  | { kind: "installed" }
  | { kind: "failed"; message: string };

/** Blocks the whole main window while the running version is below the platform's minimum. */
export function ForcedUpdateScreen({
  decision,
  install = installUpdate,
  cancel = cancelHostDownload,
}: {
  decision: UpdateDecision;
  install?: (onProgress: (p: ProgressState) => void) => Promise<void>;
  cancel?: () => Promise<unknown>;
}) {
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });
  const policy = decision.policy!;

  const run = async () => {
    setPhase({ kind: "installing", progress: undefined });
    try {
      await install((p) => setPhase({ kind: "installing", progress: p.progress }));
      setPhase({ kind: "installed" });
    } catch (error) {
      setPhase({ kind: "failed", message: errorMessage(error) });
    }
  };

  const installing = phase.kind === "installing" || phase.kind === "installed";
  // Only the download can be stopped; at 100 the installer has the package.
  const downloading = phase.kind === "installing" && (phase.progress === undefined || phase.progress < 100);
  return (
    <main className="flex min-h-screen items-center justify-center bg-background p-6 text-foreground">
      <div className="flex w-full max-w-md flex-col items-center gap-5 text-center">
        <BrandLogo className="size-14" />
        <TriangleAlert className="size-8 text-amber-500" aria-hidden />
        <h1 className="text-xl font-semibold">Güncelleme Gerekli</h1>
        <p className="text-sm text-muted-foreground">
          {buildConfig.productName} uygulamasını kullanmaya devam etmek için güncellemeniz gerekiyor.
        </p>
        <dl className="grid w-full grid-cols-2 gap-3 rounded-lg border border-border bg-muted/40 p-4 text-sm">
          <div>
            <dt className="text-muted-foreground">Mevcut</dt>
            <dd className="font-mono font-medium">{decision.current}</dd>
          </div>
          <div>
            <dt className="text-muted-foreground">Gerekli</dt>
            <dd className="font-mono font-medium">{`${policy.minVersion}+`}</dd>
          </div>
        </dl>
        {policy.releaseNotes && (
          <section className="w-full text-left">
            <h2 className="mb-1 text-sm font-medium">Yenilikler</h2>
            <p className="max-h-40 overflow-auto whitespace-pre-line rounded-md bg-muted/40 p-3 text-sm">
              {policy.releaseNotes}
            </p>
          </section>
        )}
        {phase.kind === "installed" && (
          <p className="w-full text-sm font-medium" role="status">
            {INSTALLED_TEXT}
          </p>
        )}
        {phase.kind === "installing" && (
          <div className="w-full" aria-live="polite">
            {phase.progress === undefined ? (
              <p className="flex items-center justify-center gap-2 text-sm">
                <Loader2 className="size-4 animate-spin" aria-hidden />
                {progressText(undefined)}
              </p>
            ) : (
              <>
                <div
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={phase.progress}
                  className="h-2 w-full overflow-hidden rounded-full bg-muted"
                >
                  <div className="h-full bg-primary transition-all" style={{ width: `${phase.progress}%` }} />
                </div>
                <p className="mt-2 text-sm">{progressText(phase.progress)}</p>
              </>
            )}
          </div>
        )}
        {phase.kind === "failed" && (
          <div role="alert" className="w-full rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
            {phase.message}
          </div>
        )}
        <Button className="w-full" disabled={installing} onClick={() => void run()}>
          {installing ? "Yükleniyor..." : phase.kind === "failed" ? "Tekrar Dene" : "Güncelle ve Yeniden Başlat"}
        </Button>
        {downloading && (
          <Button variant="outline" className="w-full" onClick={() => void cancel().catch(() => undefined)}>
            İptal
          </Button>
        )}
      </div>
    </main>
  );
}
