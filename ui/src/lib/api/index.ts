export * from "./client";
export { MetaType, type MetaEntry, type Segment } from "./wire";
