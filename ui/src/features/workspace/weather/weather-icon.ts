// The icon for a weather code: one per family of codes (clear, clouds, fog, rain, snow, ice, storm).
import { Cloud, CloudDrizzle, CloudFog, CloudHail, CloudLightning, CloudRain, CloudSnow, CloudSun, Sun, type LucideIcon } from "lucide-react";

export function weatherIcon(code: number | null | undefined): LucideIcon {
  switch (code) {
    case 1000:
      return Sun;
    case 1100:
    case 1101:
      return CloudSun;
    case 1102:
    case 1001:
      return Cloud;
    case 2000:
    case 2100:
      return CloudFog;
    case 4000:
    case 4200:
    case 6000:
      return CloudDrizzle;
    case 4001:
    case 4201:
    case 6001:
    case 6200:
    case 6201:
      return CloudRain;
    case 5000:
    case 5001:
    case 5100:
    case 5101:
      return CloudSnow;
    case 7000:
    case 7101:
    case 7102:
      return CloudHail;
    case 8000:
      return CloudLightning;
    default:
      return CloudSun;
  }
}
