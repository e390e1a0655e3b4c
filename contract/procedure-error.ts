// The error of a failed procedure call.
export const ERROR_CODES = {
  BAD_REQUEST: { status: 400, message: "Bad Request" },
  UNAUTHORIZED: { status: 401, message: "Unauthorized" },
  FORBIDDEN: { status: 403, message: "Forbidden" },
  NOT_FOUND: { status: 404, message: "Not Found" },
  METHOD_NOT_SUPPORTED: { status: 405, message: "Method Not Supported" },
  NOT_ACCEPTABLE: { status: 406, message: "Not Acceptable" },
  TIMEOUT: { status: 408, message: "Request Timeout" },
  CONFLICT: { status: 409, message: "Conflict" },
  PRECONDITION_FAILED: { status: 412, message: "Precondition Failed" },
  PAYLOAD_TOO_LARGE: { status: 413, message: "Payload Too Large" },
  UNSUPPORTED_MEDIA_TYPE: { status: 415, message: "Unsupported Media Type" },
  UNPROCESSABLE_CONTENT: { status: 422, message: "Unprocessable Content" },
  TOO_MANY_REQUESTS: { status: 429, message: "Too Many Requests" },
  CLIENT_CLOSED_REQUEST: { status: 499, message: "Client Closed Request" },
  INTERNAL_SERVER_ERROR: { status: 500, message: "Internal Server Error" },
  NOT_IMPLEMENTED: { status: 501, message: "Not Implemented" },
  BAD_GATEWAY: { status: 502, message: "Bad Gateway" },
  SERVICE_UNAVAILABLE: { status: 503, message: "Service Unavailable" },
  GATEWAY_TIMEOUT: { status: 504, message: "Gateway Timeout" },
} as const;

export type KnownErrorCode = keyof typeof ERROR_CODES;
export const MALFORMED_ERROR_RESPONSE = "MALFORMED_ERROR_RESPONSE";

const isSuccessStatus = (status: number) => status >= 200 && status <= 399;

export interface ProcedureErrorOptions {
  defined?: boolean;
  status?: number;
  message?: string;
  data?: unknown;
  cause?: unknown;
}

export interface ProcedureErrorJson {
  defined: boolean;
  code: string;
  status: number;
  message: string;
  data?: unknown;
}

export class ProcedureError extends Error {
  readonly defined: boolean;
  readonly code: string;
  readonly status: number;
  readonly data: unknown;

  constructor(code: string, options: ProcedureErrorOptions = {}) {
    const known = (ERROR_CODES as Record<string, { status: number; message: string }>)[code];
    const status = options.status ?? known?.status ?? 500;
    if (isSuccessStatus(status)) throw new Error("[ProcedureError] status must not be in 200-399");
    super(options.message ?? known?.message ?? code, options.cause === undefined ? undefined : { cause: options.cause });
    this.name = "ProcedureError";
    this.defined = options.defined ?? false;
    this.code = code;
    this.status = status;
    this.data = options.data;
  }

  /** The message alone, as a host rejection's text is: callers that show String(error) show it. */
  override toString(): string {
    return this.message;
  }

  toJSON(): ProcedureErrorJson {
    const json: ProcedureErrorJson = { defined: this.defined, code: this.code, status: this.status, message: this.message };
    if (this.data !== undefined) json.data = this.data;
    return json;
  }
}

const ERROR_KEYS = new Set(["defined", "code", "status", "message", "data"]);

/** Exactly the members of an error object, nothing more: anything else is not the server's error. */
export function isProcedureErrorJson(value: unknown): value is ProcedureErrorJson {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  const keys = Object.keys(v);
  if (keys.some((k) => !ERROR_KEYS.has(k))) return false;
  return (
    typeof v.defined === "boolean" &&
    typeof v.code === "string" &&
    typeof v.status === "number" &&
    !isSuccessStatus(v.status) &&
    typeof v.message === "string"
  );
}

export function procedureErrorFromJson(json: ProcedureErrorJson): ProcedureError {
  return new ProcedureError(json.code, {
    defined: json.defined,
    status: json.status,
    message: json.message,
    data: json.data,
  });
}

export function codeForStatus(status: number): string {
  for (const [code, entry] of Object.entries(ERROR_CODES)) if (entry.status === status) return code;
  return MALFORMED_ERROR_RESPONSE;
}
