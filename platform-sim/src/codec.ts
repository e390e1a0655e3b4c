// The wire codec and error object of the contract shared with the client, so both ends of a
// procedure call cannot drift.
import { deserialize, serialize } from "../../contract/wire.ts";
import { ERROR_CODES, ProcedureError, type ProcedureErrorJson } from "../../contract/procedure-error.ts";

export { deserialize, serialize, ProcedureError, ERROR_CODES };
export type { ProcedureErrorJson };

/** The `{json, meta}` body of a procedure answer; `meta` is left out when empty, as the client does. */
export function encodeBody(value: unknown): Record<string, unknown> {
  const { json, meta } = serialize(value);
  const body: Record<string, unknown> = {};
  if (json !== undefined) body.json = json;
  if (meta.length > 0) body.meta = meta;
  return body;
}

/** Reads a request body as the client writes it; an empty body or `{}` is no input. */
export function decodeBody(text: string): unknown {
  if (text.trim() === "") return undefined;
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error("body is not an object");
  const o = parsed as Record<string, unknown>;
  return deserialize(o.json, o.meta);
}

/** A failure with a Turkish message the client shows as it is. */
export function fail(code: keyof typeof ERROR_CODES, message: string, data?: unknown): ProcedureError {
  return new ProcedureError(code, { defined: true, message, data });
}
