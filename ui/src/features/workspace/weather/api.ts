// The weather screen's procedures, typed as this screen reads them.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";
import type { HourForecast } from "./rules/drone";

export interface CompanyWeather {
  location?: { name?: string | null; address?: string | null; lat?: number | null; lng?: number | null } | null;
  temperature: number;
  weatherCode: number;
}

export interface ShootItem {
  id: string;
  title: string;
  dueDate: Date | string | null;
  customerName?: string | null;
  locationName: string | null;
  locationLat: number | null;
  locationLng: number | null;
}

export interface ForecastInput {
  lat: number;
  lng: number;
  hours: number;
}

interface WeatherRouter {
  weather: {
    companyCurrent: ProcedureDef<void, CompanyWeather>;
    forecast: ProcedureDef<ForecastInput, { hours: HourForecast[] }>;
  };
  tasks: {
    listShoots: ProcedureDef<{ limit: number }, { items: ShootItem[]; total: number }>;
  };
}

export const weatherApi = createRouterClient<WeatherRouter>();
