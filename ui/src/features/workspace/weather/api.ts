// The weather screen's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api/client";

export type { CompanyWeather, ForecastInput } from "@contract/procedures/workspace";
export type { ShootItem } from "@contract/procedures/tasks";

export const weatherApi = apiClient;
