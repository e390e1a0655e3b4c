// How a failed host command reaches the page: the host answers `{code, message}` (its codes are
// written in src/core/result.h), and the page's bridge rejects with an error of that code whose
// text is the message. Callers that show the text keep working; callers that decide read `code`.

export const HOST_ERROR_CODES = ["failed", "invalid_args", "unknown_command", "denied", "busy"] as const;
export type HostErrorCode = (typeof HOST_ERROR_CODES)[number];

export class HostError extends Error {
  readonly code: HostErrorCode;

  constructor(code: HostErrorCode, message: string) {
    super(message);
    this.name = "HostError";
    this.code = code;
  }

  /** The host's message alone, as the plain rejection text was shown before. */
  override toString(): string {
    return this.message;
  }
}

const isCode = (code: unknown): code is HostErrorCode => HOST_ERROR_CODES.includes(code as HostErrorCode);

/**
 * The page's HostError for a rejection of the bridge: the bridge's own error (a class of the
 * injected script, so matched by name and code), or a bare text, which counts as "failed".
 * Anything else is not the host's and is returned as it is.
 */
export function toHostError(reason: unknown): unknown {
  if (reason instanceof HostError) return reason;
  if (typeof reason === "string") return new HostError("failed", reason);
  if (reason instanceof Error && reason.name === "HostError") {
    const code = (reason as { code?: unknown }).code;
    return new HostError(isCode(code) ? code : "failed", reason.message);
  }
  return reason;
}

export const isHostError = (error: unknown): error is HostError => error instanceof HostError;
