// The platform procedures this screen calls, typed locally (the task screens declare their own).
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";

export interface ShootTaskItem {
  id: string | number;
  title: string;
  customerName: string | null;
  projectName: string | null;
  dueDate: string | null;
}

export interface ShootTask {
  id: string;
  title: string;
  customerName: string | null;
  projectName: string | null;
  dueDate: string | null;
}

interface IngestProcedures {
  tasks: {
    listShoots: ProcedureDef<
      { status: "wrapped"; limit: number; includeAllAssignees: boolean },
      { items: ShootTaskItem[]; total?: number }
    >;
    updateStatus: ProcedureDef<{ id: string; status: "transferred" }, unknown>;
    addComment: ProcedureDef<{ taskId: string; comment: string }, unknown>;
  };
}

const client = createRouterClient<IngestProcedures>();

export const SHOOTS_INPUT = { status: "wrapped", limit: 100, includeAllAssignees: true } as const;

export async function listShoots(signal?: AbortSignal): Promise<ShootTask[]> {
  const answer = await client.tasks.listShoots({ ...SHOOTS_INPUT }, { signal });
  return (answer?.items ?? []).map((t) => ({
    id: String(t.id),
    title: t.title,
    customerName: t.customerName ?? null,
    projectName: t.projectName ?? null,
    dueDate: t.dueDate ?? null,
  }));
}

export const markTransferred = (id: string) => client.tasks.updateStatus({ id, status: "transferred" });
export const addTaskComment = (taskId: string, comment: string) => client.tasks.addComment({ taskId, comment });

/** The text of a host rejection (a plain string) or of any other failure. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
