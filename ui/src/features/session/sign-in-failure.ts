// A sign-in that cannot be completed: the user sees one Turkish sentence, the report says why.
import { toast } from "@/components/ui/sonner";
import { captureException, captureMessage } from "@/lib/crash-reporting";
import { emitEvent } from "@/lib/desktop/events";

export const SIGN_IN_TEXT = {
  stateMismatch: "Giriş doğrulanamadı (güvenlik uyuşmazlığı). Lütfen tekrar deneyin.",
  exchangeStatus: (status: number) => `Giriş tamamlanamadı (sunucu ${status} döndürdü). Lütfen tekrar deneyin.`,
  exchangeShape: "Giriş tamamlanamadı (beklenmeyen sunucu yanıtı). Uygulama sürümünüz eski olabilir.",
  exception: "Giriş tamamlanamadı. Bağlantınızı kontrol edip tekrar deneyin.",
} as const;

export class SignInFailure extends Error {
  constructor(
    readonly text: string,
    readonly tag: string,
    readonly exception?: unknown,
  ) {
    super(text);
    this.name = "SignInFailure";
  }
}

/** Logs, reports, tells the user and returns the sign-in screen to idle. */
export function reportSignInFailure(failure: SignInFailure): void {
  // The cause is an exception or nothing: answers that may carry tokens are never logged.
  console.error(`Auth callback failed [${failure.tag}]`, failure.exception ?? "");
  if (failure.exception !== undefined) {
    captureException(failure.exception, { tags: { context: `auth:${failure.tag}` } });
  } else {
    captureMessage(`Auth callback failed: ${failure.tag}`, { level: "error" });
  }
  toast.error(failure.text);
  void emitEvent("auth-flow-failed").catch(() => undefined);
}
