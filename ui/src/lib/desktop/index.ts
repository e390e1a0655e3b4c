export * from "./commands";
export * from "./events";
export * from "./http";
export * from "./notifications";
export { BRIDGE_MISSING, invoke, invokeHost, windowLabel, type HostBridge } from "./ipc";
export * from "./types";
export * from "./window";
