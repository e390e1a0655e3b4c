// Which attached volumes are cards (sources) and which one holds the destination.
import type { Volume } from "@/lib/desktop/types";

const trimSeparators = (path: string) => path.replace(/[/\\]+$/, "");

/** True when `path` is the volume's mount point or lies below it. */
export function liesOn(path: string, volumePath: string): boolean {
  if (path === volumePath) return true;
  const base = trimSeparators(volumePath);
  return path.startsWith(`${base}/`) || path.startsWith(`${base}\\`);
}

/** Every volume that does not hold the base folder: those are the cards one can empty. */
export function sourceVolumes(volumes: readonly Volume[], baseFolder: string | null): Volume[] {
  return volumes.filter((v) => !baseFolder || !liesOn(baseFolder, v.path));
}

/** The first removable volume that holds the base folder (an external destination drive). */
export function destinationVolume(volumes: readonly Volume[], baseFolder: string | null): Volume | null {
  if (!baseFolder) return null;
  return volumes.find((v) => v.is_removable && liesOn(baseFolder, v.path)) ?? null;
}

/** The typed card name (trimmed), else the selected volume's label, else empty. */
export function cardName(typed: string | null, volume: Volume | null): string {
  const t = typed?.trim() ?? "";
  if (t) return t;
  return volume?.label ?? "";
}
