// The task procedures this feature calls, their records, and the cache reads built on them.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import type { Profile } from "@contract/procedures/tasks";
import { apiClient } from "@/lib/api/client";
import { sessionKeys, taskKeys, timerKeys } from "@/lib/query-keys";

export type {
  Channel,
  Evidence,
  Profile,
  ReviewExit,
  Task,
  TaskAttachment,
  TaskComment,
  TaskDetail,
  TaskPage,
  TimeLog,
  WeatherSnapshot,
} from "@contract/procedures/tasks";

// The platform's client, typed by the contract shared with the stand-in.
export const tasksApi = apiClient;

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
