// How a procedure of the platform is declared: its input and output, looked up by dotted path.

/** One procedure's contract: what the client sends and what the platform answers. */
export interface ProcedureDef<Input, Output> {
  input: Input;
  output: Output;
}

type AnyDef = ProcedureDef<unknown, unknown>;

/** Every dotted path of a router: `{ tasks: { list: P } }` gives "tasks.list". */
export type ProcedurePath<R> = {
  [K in keyof R & string]: R[K] extends AnyDef ? K : `${K}.${ProcedurePath<R[K]>}`;
}[keyof R & string];

/** The procedure at a dotted path. */
export type ProcedureAt<R, P extends string> = P extends `${infer Head}.${infer Rest}`
  ? Head extends keyof R
    ? ProcedureAt<R[Head], Rest>
    : never
  : P extends keyof R
    ? R[P]
    : never;

export type InputOf<D> = D extends ProcedureDef<infer I, unknown> ? I : never;
export type OutputOf<D> = D extends ProcedureDef<unknown, infer O> ? O : never;
