// The dashboard's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api";

export type { TaskListInput } from "@contract/procedures/tasks";

export const dashboardApi = apiClient;
