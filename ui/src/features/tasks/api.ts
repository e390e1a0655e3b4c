// The task procedures this feature calls, their records, and the cache reads built on them.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";
import { sessionKeys, taskKeys, timerKeys } from "@/lib/query-keys";

export interface WeatherSnapshot {
  droneScore?: number | null;
  droneLabel?: string | null;
  reasons?: string[] | null;
  temperature?: number | null;
  windSpeed?: number | null;
  humidity?: number | null;
  cloudCover?: number | null;
}

export interface Task {
  id: string | number;
  title: string;
  description?: string | null;
  status?: string | null;
  priority?: string | null;
  taskType?: string | null;
  dueDate?: Date | string | null;
  completedAt?: Date | string | null;
  createdAt?: Date | string | null;
  projectId?: string | number | null;
  projectName?: string | null;
  assignedTo?: string | null;
  assignedToName?: string | null;
  parentTaskType?: string | null;
  currentVersionId?: string | null;
  currentVersionSubmittedBy?: string | null;
  projectIsHouse?: boolean | null;
  assignedExternalProfileId?: string | null;
  estimatedMinutes?: number | null;
  locationName?: string | null;
  weatherSnapshot?: WeatherSnapshot | null;
  weatherSnapshotAt?: Date | string | null;
}

export interface TaskComment {
  id: string | number;
  comment: string;
  audience?: string | null;
  userName?: string | null;
  createdAt: Date | string;
}

export interface TaskAttachment {
  id: string | number;
  name?: string | null;
  fileName?: string | null;
  url: string;
  size?: number | null;
  processingFailed?: boolean | null;
}

export interface TimeLog {
  id: string | number;
  userId?: string | null;
  userName?: string | null;
  startedAt: Date | string;
  endedAt?: Date | string | null;
  minutes?: number | null;
  description?: string | null;
  isRunning?: boolean | null;
}

export interface TaskDetail {
  task: Task;
  comments?: TaskComment[] | null;
  attachments?: TaskAttachment[] | null;
  timeLogs?: TimeLog[] | null;
  permissions?: { canUpdate?: boolean; canApprove?: boolean } | null;
}

export interface TaskPage {
  items: Task[];
  total: number;
  page?: number;
  totalPages?: number;
}

export interface Profile {
  id?: string;
  identity?: { id?: string | null } | null;
}

export type Channel = "whatsapp" | "phone" | "email" | "in_person";
export interface Evidence {
  channel: Channel;
  note: string;
}
export type ReviewExit =
  | { kind: "send_to_customer" }
  | { kind: "customer_already_approved"; evidence: Evidence }
  | { kind: "approve_without_asking"; reason: string; note?: string };

type Id = string | number;

interface TasksRouter {
  tasks: {
    list: ProcedureDef<{ status: string; page: number; limit: number }, TaskPage>;
    getWithRelations: ProcedureDef<{ id: Id }, TaskDetail>;
    flowRules: ProcedureDef<void, { railClosed?: boolean | null } | null>;
    updateStatus: ProcedureDef<{ id: Id; status: string }, unknown>;
    sendToInternalReview: ProcedureDef<{ id: Id }, unknown>;
    decideInternalReview: ProcedureDef<{ id: Id; versionId: string; qualityScore: number; exit: ReviewExit }, unknown>;
    requestRevision: ProcedureDef<{ id: Id; note: string }, unknown>;
    approveOnBehalfOfClient: ProcedureDef<{ id: Id; evidence: Evidence; versionId?: string }, unknown>;
    requestRevisionOnBehalfOfClient: ProcedureDef<{ id: Id; evidence: Evidence; versionId?: string }, unknown>;
    complete: ProcedureDef<{ id: Id }, unknown>;
    addComment: ProcedureDef<{ taskId: Id; comment: string; audience: "internal" | "partner" }, unknown>;
    startTimer: ProcedureDef<{ taskId: Id }, unknown>;
    stopTimer: ProcedureDef<{ logId: Id }, { minutes?: number | null } | null>;
  };
  profile: { me: ProcedureDef<void, Profile> };
}

// A client typed for this feature only, so other features can describe the same procedures
// their own way without clashing declarations.
export const tasksApi = createRouterClient<TasksRouter>();

export const TASKS_PER_PAGE = 20;

export const taskListQuery = (page: number) => {
  const input = { status: "all", page, limit: TASKS_PER_PAGE };
  return queryOptions({ queryKey: taskKeys.list(input), queryFn: () => tasksApi.tasks.list(input) });
};

export const taskDetailQuery = (id: string) =>
  queryOptions({ queryKey: taskKeys.detail(id), queryFn: () => tasksApi.tasks.getWithRelations({ id }) });

export const flowRulesQuery = () =>
  queryOptions({
    queryKey: taskKeys.flowRules(),
    queryFn: async () => ({ railClosed: (await tasksApi.tasks.flowRules())?.railClosed === true }),
    staleTime: 300_000,
  });

export const profileQuery = () =>
  queryOptions({ queryKey: sessionKeys.profile(), queryFn: () => tasksApi.profile.me(), staleTime: 300_000 });

export const callerIdOf = (profile: Profile | undefined): string | null => profile?.identity?.id ?? profile?.id ?? null;

/** After any workflow action: the detail, the lists (and dashboard counts) and the shoot lists. */
export function markTaskStale(client: QueryClient, id: string): Promise<unknown> {
  return Promise.all([
    client.invalidateQueries({ queryKey: taskKeys.detail(id) }),
    client.invalidateQueries({ queryKey: taskKeys.lists() }),
    client.invalidateQueries({ queryKey: taskKeys.stats() }),
    client.invalidateQueries({ queryKey: [...taskKeys.all, "shoots"] }),
  ]);
}

export const markTimerStale = (client: QueryClient) => client.invalidateQueries({ queryKey: timerKeys.active() });
