// The icon for a weather code of the platform's forecasts, shared by the sidebar button and the weather screen.
import {
  Cloud,
  CloudDrizzle,
  CloudFog,
  CloudHail,
  CloudLightning,
  CloudRain,
  CloudRainWind,
  CloudSnow,
  CloudSun,
  Sun,
  Thermometer,
  type LucideIcon,
} from "lucide-react";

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
      return CloudDrizzle;
    case 4001:
      return CloudRain;
    case 4201:
      return CloudRainWind;
    case 5000:
    case 5001:
    case 5100:
    case 5101:
      return CloudSnow;
    case 6000:
    case 6001:
    case 6200:
    case 6201:
    case 7000:
    case 7101:
    case 7102:
      return CloudHail;
    case 8000:
      return CloudLightning;
    default:
      return Thermometer;
  }
}
