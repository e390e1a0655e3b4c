// Shown whenever the main window is loaded and nobody is signed in. The sign-in itself happens
// in the system browser; this screen waits until the host reports back or the attempt fails.
import { LogIn } from "lucide-react";
import { useCallback, useState } from "react";
import { Button } from "@/components/ui/button";
import { useDesktopEvent } from "@/lib/desktop/events";
import { environmentResult, type Environment } from "@/lib/environment";
import { BrandLogo } from "@/components/brand-logo";
import { useSession } from "@/shared/session-context";

export function SignInScreen({ environment }: { environment?: Environment | null }) {
  const { login } = useSession();
  const [waiting, setWaiting] = useState(false);
  const env = environment !== undefined ? environment : environmentResult.ok ? environmentResult.environment : null;
  useDesktopEvent("auth-flow-failed", () => setWaiting(false));

  const start = useCallback(() => {
    setWaiting(true);
    // A listener or browser that cannot be started leaves the screen idle again, silently.
    login().catch(() => setWaiting(false));
  }, [login]);

  return (
    <main className="flex h-full flex-col items-center justify-center gap-6 bg-background p-8 text-foreground">
      <BrandLogo className="size-20" />
      <div className="flex w-full max-w-xs flex-col gap-3">
        <Button size="lg" className="w-full" onClick={start} disabled={waiting}>
          <LogIn aria-hidden="true" />
          {waiting ? "Tarayıcıdan giriş bekleniyor..." : "Tarayıcıda Giriş Yap"}
        </Button>
        {waiting ? (
          <p className="text-center text-sm text-muted-foreground" role="status">
            Tarayıcıda giriş yaptıktan sonra otomatik olarak yönlendirileceksiniz.
          </p>
        ) : null}
      </div>
      {env && env.name !== "release" ? (
        <div className="flex flex-col items-center gap-1 text-center text-xs text-muted-foreground" data-testid="sign-in-origin">
          <code className="font-mono">{env.apiOrigin}</code>
          {env.name === "dev-production" ? <p>Canlı sunucu — oturum uygulama kapanınca biter.</p> : null}
        </div>
      ) : null}
    </main>
  );
}
