// Wire encoding of procedure inputs and outputs: JSON plus a `meta` list that restores the
// values JSON cannot carry (dates, big integers, sets, ...).
export const MetaType = {
  BigInt: 0,
  Date: 1,
  NaN: 2,
  Undefined: 3,
  Url: 4,
  RegExp: 5,
  Set: 6,
  Map: 7,
} as const;
export type MetaType = (typeof MetaType)[keyof typeof MetaType];

export type Segment = string | number;
export type MetaEntry = [MetaType, ...Segment[]];

export interface Serialized {
  json: unknown;
  meta: MetaEntry[];
  /** Paths of file and blob values, in the order of `blobs`. */
  maps: Segment[][];
  blobs: Blob[];
}

const isPlainObject = (v: unknown): v is Record<string, unknown> => {
  if (typeof v !== "object" || v === null) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

export function serialize(value: unknown): Serialized {
  const meta: MetaEntry[] = [];
  const maps: Segment[][] = [];
  const blobs: Blob[] = [];

  const walk = (v: unknown, path: Segment[]): unknown => {
    if (typeof v === "bigint") {
      meta.push([MetaType.BigInt, ...path]);
      return v.toString();
    }
    if (typeof v === "number" && Number.isNaN(v)) {
      meta.push([MetaType.NaN, ...path]);
      return null;
    }
    if (v instanceof Date) {
      meta.push([MetaType.Date, ...path]);
      return Number.isNaN(v.getTime()) ? null : v.toISOString();
    }
    if (v instanceof URL) {
      meta.push([MetaType.Url, ...path]);
      return v.toString();
    }
    if (v instanceof RegExp) {
      meta.push([MetaType.RegExp, ...path]);
      return v.toString();
    }
    if (typeof Blob !== "undefined" && v instanceof Blob) {
      maps.push(path);
      blobs.push(v);
      return v;
    }
    if (v instanceof Set) {
      const out = Array.from(v, (member, i) => walk(member, [...path, i]));
      meta.push([MetaType.Set, ...path]);
      return out;
    }
    if (v instanceof Map) {
      const out = Array.from(v, ([k, val], i) => [walk(k, [...path, i, 0]), walk(val, [...path, i, 1])]);
      meta.push([MetaType.Map, ...path]);
      return out;
    }
    if (Array.isArray(v)) {
      return v.map((item, i) => {
        if (item === undefined) {
          meta.push([MetaType.Undefined, ...path, i]);
          return null;
        }
        return walk(item, [...path, i]);
      });
    }
    if (isPlainObject(v)) {
      const out: Record<string, unknown> = {};
      for (const [k, member] of Object.entries(v)) {
        if (member === undefined) continue;
        out[k] = walk(member, [...path, k]);
      }
      return out;
    }
    if (v === undefined && path.length === 0) {
      meta.push([MetaType.Undefined]);
      return undefined;
    }
    return v;
  };

  return { json: walk(value, []), meta, maps, blobs };
}

function isSegmentPath(entry: unknown): entry is MetaEntry {
  return (
    Array.isArray(entry) &&
    entry.length >= 1 &&
    typeof entry[0] === "number" &&
    entry.slice(1).every((s) => typeof s === "string" || typeof s === "number")
  );
}

/** Restores the special values; throws when an entry does not fit the value. */
export function deserialize(json: unknown, meta: unknown): unknown {
  if (meta === undefined) return json;
  if (!Array.isArray(meta)) throw new Error("meta is not a list");
  const holder: Record<string, unknown> = { v: json };
  for (const entry of meta) {
    if (!isSegmentPath(entry)) throw new Error("bad meta entry");
    const [type, ...segments] = entry;
    const path: Segment[] = ["v", ...segments];
    let parent: Record<string | number, unknown> = holder;
    for (let i = 0; i < path.length - 1; i++) {
      const next = parent[path[i]!];
      if (typeof next !== "object" || next === null) throw new Error("meta path does not exist");
      parent = next as Record<string | number, unknown>;
    }
    const key = path[path.length - 1]!;
    if (!Object.prototype.hasOwnProperty.call(parent, key)) throw new Error("meta path does not exist");
    parent[key] = restore(type, parent[key]);
  }
  return holder.v;
}

function restore(type: number, value: unknown): unknown {
  switch (type) {
    case MetaType.BigInt:
      if (typeof value !== "string") throw new Error("bad big integer");
      return BigInt(value);
    case MetaType.Date:
      if (value === null) return new Date(Number.NaN);
      if (typeof value !== "string") throw new Error("bad date");
      return new Date(value);
    case MetaType.NaN:
      return Number.NaN;
    case MetaType.Undefined:
      return undefined;
    case MetaType.Url:
      if (typeof value !== "string") throw new Error("bad URL");
      return new URL(value);
    case MetaType.RegExp: {
      const m = typeof value === "string" ? /^\/(.*)\/([a-z]*)$/s.exec(value) : null;
      if (!m) throw new Error("bad regular expression");
      return new RegExp(m[1]!, m[2]);
    }
    case MetaType.Set:
      if (!Array.isArray(value)) throw new Error("bad set");
      return new Set(value);
    case MetaType.Map:
      if (!Array.isArray(value) || !value.every((p) => Array.isArray(p) && p.length === 2)) throw new Error("bad map");
      return new Map(value as [unknown, unknown][]);
    default:
      throw new Error(`unknown meta type ${type}`);
  }
}

/** The JSON body of a value: `{json, meta}`; `meta` left out when empty. Files are not carried. */
export function encodeBody(value: unknown): { json?: unknown; meta?: MetaEntry[] } {
  const { json, meta } = serialize(value);
  const body: { json?: unknown; meta?: MetaEntry[] } = {};
  // An undefined value has no `json` member at all; its meta entry [3] says so.
  if (json !== undefined) body.json = json;
  if (meta.length > 0) body.meta = meta;
  return body;
}

/**
 * The value of a `{json, meta}` body. A body without `json` is the undefined value: `{}` and
 * `{"meta":[[3]]}` both decode as no value. Throws when the body does not fit.
 */
export function decodeBody(body: unknown): unknown {
  if (typeof body !== "object" || body === null || Array.isArray(body)) throw new Error("not an RPC body");
  const b = body as Record<string, unknown>;
  if (!("json" in b) && Object.keys(b).some((k) => k !== "meta")) throw new Error("not an RPC body");
  return deserialize(b.json, b.meta);
}
