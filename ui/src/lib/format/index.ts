export * from "./ages";
export * from "./datetime";
export * from "./sizes";
export * from "./vocabulary";
