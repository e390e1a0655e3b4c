import type { Registry } from "../rpc.ts";

export const procedures: Registry = {};
