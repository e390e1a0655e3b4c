export type Platform = "windows" | "macos" | "linux";

export function platformFromUserAgent(userAgent: string): Platform {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "macos";
  return "linux";
}

export const currentPlatform = (): Platform =>
  platformFromUserAgent(typeof navigator === "undefined" ? "" : navigator.userAgent);
