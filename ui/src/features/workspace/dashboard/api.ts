import { createRouterClient, type ProcedureDef } from "@/lib/api";
import type { TaskPage, TaskStats } from "./rules";

export interface TaskListInput {
  status: "all" | string;
  page?: number;
  limit: number;
  priority?: string;
}

interface DashboardProcedures {
  tasks: {
    list: ProcedureDef<TaskListInput, TaskPage>;
    stats: ProcedureDef<void, TaskStats>;
  };
}

export const dashboardApi = createRouterClient<DashboardProcedures>();
