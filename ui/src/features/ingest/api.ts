// The platform procedures this screen calls (typed by the contract shared with the stand-in).
import { apiClient as client } from "@/lib/api/client";
import type { ShootItem } from "@contract/procedures/tasks";

/** A shoot as the platform lists it. */
export type ShootTaskItem = ShootItem;

export interface ShootTask {
  id: string;
  title: string;
  customerName: string | null;
  projectName: string | null;
  /** ISO text; the codec hands the platform's date over as a Date, kept here as its text. */
  dueDate: string | null;
}

const isoText = (d: Date | string | null): string | null => (d instanceof Date ? d.toISOString() : d);

export const SHOOTS_INPUT = { status: "wrapped", limit: 100, includeAllAssignees: true } as const;

export async function listShoots(signal?: AbortSignal): Promise<ShootTask[]> {
  const answer = await client.tasks.listShoots({ ...SHOOTS_INPUT }, { signal });
  return (answer?.items ?? []).map((t) => ({
    id: String(t.id),
    title: t.title,
    customerName: t.customerName ?? null,
    projectName: t.projectName ?? null,
    dueDate: isoText(t.dueDate ?? null),
  }));
}

export const markTransferred = (id: string) => client.tasks.updateStatus({ id, status: "transferred" });
export const addTaskComment = (taskId: string, comment: string) => client.tasks.addComment({ taskId, comment });

/** The text of a failure: a host rejection's message (a HostError, whatever its code) or any other error's. */
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
