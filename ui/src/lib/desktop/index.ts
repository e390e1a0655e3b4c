export * from "./commands";
export * from "./events";
export * from "./http";
export * from "./notifications";
export {
  BRIDGE_MISSING,
  HostError,
  invoke,
  invokeHost,
  isHostError,
  windowLabel,
  type HostBridge,
  type HostErrorCode,
} from "./ipc";
export * from "./types";
export * from "./window";
