// Small readers for procedure inputs: a wrong input is a BAD_REQUEST naming the field, never a crash.
import { fail } from "./codec.ts";

type Obj = Record<string, unknown>;

export function object(input: unknown, optional = false): Obj {
  if ((input === undefined || input === null) && optional) return {};
  if (typeof input !== "object" || input === null || Array.isArray(input)) {
    throw fail("BAD_REQUEST", "Geçersiz istek: giriş bir nesne olmalı");
  }
  return input as Obj;
}

const bad = (key: string, what: string) => fail("BAD_REQUEST", `Geçersiz istek: \`${key}\` ${what}`, { field: key });

export function str(o: Obj, key: string, opts: { max?: number; allowEmpty?: boolean } = {}): string {
  const v = o[key];
  if (typeof v !== "string") throw bad(key, "metin olmalı");
  if (!opts.allowEmpty && v.trim() === "") throw bad(key, "boş olamaz");
  if (opts.max !== undefined && [...v].length > opts.max) throw bad(key, `en fazla ${opts.max} karakter olabilir`);
  return v;
}

export function optStr(o: Obj, key: string, opts: { max?: number } = {}): string | undefined {
  if (o[key] === undefined || o[key] === null) return undefined;
  return str(o, key, { ...opts, allowEmpty: true });
}

/** An identifier: a non-empty string, or a number written as one. */
export function id(o: Obj, key: string): string {
  const v = o[key];
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return str(o, key, { max: 200 });
}

export function optId(o: Obj, key: string): string | undefined {
  if (o[key] === undefined || o[key] === null) return undefined;
  return id(o, key);
}

export function num(o: Obj, key: string, opts: { min?: number; max?: number; int?: boolean } = {}): number {
  const v = o[key];
  if (typeof v !== "number" || !Number.isFinite(v)) throw bad(key, "sayı olmalı");
  if (opts.int && !Number.isInteger(v)) throw bad(key, "tam sayı olmalı");
  if (opts.min !== undefined && v < opts.min) throw bad(key, `en az ${opts.min} olmalı`);
  if (opts.max !== undefined && v > opts.max) throw bad(key, `en fazla ${opts.max} olmalı`);
  return v;
}

export function optNum(o: Obj, key: string, fallback: number, opts: { min?: number; max?: number; int?: boolean } = {}): number {
  if (o[key] === undefined || o[key] === null) return fallback;
  return num(o, key, opts);
}

export function optBool(o: Obj, key: string, fallback: boolean): boolean {
  const v = o[key];
  if (v === undefined || v === null) return fallback;
  if (typeof v !== "boolean") throw bad(key, "true ya da false olmalı");
  return v;
}

export function oneOf<T extends string>(o: Obj, key: string, values: readonly T[]): T {
  const v = o[key];
  if (typeof v !== "string" || !(values as readonly string[]).includes(v)) {
    throw bad(key, `şunlardan biri olmalı: ${values.join(", ")}`);
  }
  return v as T;
}

export function optOneOf<T extends string>(o: Obj, key: string, values: readonly T[]): T | undefined {
  if (o[key] === undefined || o[key] === null) return undefined;
  return oneOf(o, key, values);
}
