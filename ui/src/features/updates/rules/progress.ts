// Download progress from the updater's events, and the texts the screens show for it.

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: Record<string, never> };

export interface ProgressState {
  total: number;
  received: number;
  /** Percent 0–100, or undefined while the size is unknown. */
  progress: number | undefined;
}

export const initialProgress: ProgressState = { total: 0, received: 0, progress: undefined };

export function nextProgress(state: ProgressState, e: UpdaterEvent): ProgressState {
  switch (e.event) {
    case "Started": {
      const total = e.data.contentLength ?? 0;
      return { total, received: 0, progress: total > 0 ? 0 : undefined };
    }
    case "Progress": {
      const received = state.received + e.data.chunkLength;
      const progress = state.total > 0 ? Math.min(100, Math.round((received / state.total) * 100)) : undefined;
      return { ...state, received, progress };
    }
    case "Finished":
      return { ...state, progress: 100 };
  }
}

export function progressText(progress: number | undefined): string {
  if (progress === undefined) return "İndiriliyor...";
  if (progress < 100) return `İndiriliyor %${progress}`;
  return "Kuruluyor...";
}
