import { useSyncExternalStore } from "react";
import type { HoverPreview } from "../preview";

/** The floating picture beside the pointer; redraws on its own, never the list. */
export function PreviewBox({ preview }: { preview: HoverPreview }) {
  const state = useSyncExternalStore(preview.subscribe, preview.snapshot);
  if (!state) return null;
  return (
    <div
      className="pointer-events-none fixed z-50 w-64 overflow-hidden rounded-md border bg-popover shadow-lg"
      style={{ left: state.x, top: state.y }}
      data-testid="hover-preview"
    >
      <img src={state.picture} alt="" className="max-h-[200px] w-full object-contain" />
    </div>
  );
}
