// "Hava Durumu": the forecast for the company or an upcoming shoot, judged hour by hour for
// drone flight, with six day tabs, the day's card and its best flying window.
import { Droplets, Eye, MapPin, Thermometer, Wind } from "lucide-react";
import { useMemo, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { formatIstanbul, formatTime, istanbulDayKey } from "@/lib/format/datetime";
import { taskKeys, weatherKeys } from "@/lib/query-keys";
import { useActiveQuery } from "@/shared/screen-activity";
import { weatherApi, type ShootItem } from "./api";
import {
  assessHour,
  dayKeys,
  groupByDay,
  summarizeDay,
  VERDICT_LABELS,
  weatherCodeLabel,
  windowText,
  type DaySummary,
  type Verdict,
} from "./rules/drone";
import { weatherIcon } from "./weather-icon";

const COMPANY = "company";
const SHOOTS_INPUT = { limit: 100 } as const;

const VERDICT_TONE: Record<Verdict, "success" | "warning" | "destructive"> = {
  uygun: "success",
  riskli: "warning",
  uygunsuz: "destructive",
};
const VERDICT_DOT: Record<Verdict, string> = { uygun: "bg-success", riskli: "bg-warning", uygunsuz: "bg-destructive" };

const one = (x: number) => (Math.round(x * 10) / 10).toLocaleString("tr-TR");
const whole = (x: number) => Math.round(x).toLocaleString("tr-TR");

/** Upcoming shoots with coordinates: due today or later, first 30. */
export function upcomingShoots(items: readonly ShootItem[], now: Date): ShootItem[] {
  const today = istanbulDayKey(now);
  return items
    .filter((s) => s.locationLat !== null && s.locationLng !== null && s.dueDate && istanbulDayKey(s.dueDate) >= today)
    .slice(0, 30);
}

// A day key names a calendar day; noon UTC of it formats as that day in Istanbul.
const dayDate = (key: string) => new Date(`${key}T12:00:00Z`);

function DayCard({ day }: { day: DaySummary }) {
  const Icon = weatherIcon(day.weatherCode);
  return (
    <Card>
      <CardHeader className="flex-row items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <Icon className="size-10 text-info" aria-hidden="true" />
          <div>
            <CardTitle>{formatIstanbul(dayDate(day.dayKey), { weekday: "long", day: "numeric", month: "long" })}</CardTitle>
            <p className="text-sm text-muted-foreground">{weatherCodeLabel(day.weatherCode)}</p>
          </div>
        </div>
        <Badge variant={VERDICT_TONE[day.verdict]}>{VERDICT_LABELS[day.verdict]}</Badge>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <dl className="grid grid-cols-2 gap-3 text-sm sm:grid-cols-4">
          <Figure icon={Thermometer} label="Sıcaklık" value={`${whole(day.minTemperature)}° / ${whole(day.maxTemperature)}°C`} />
          <Figure icon={Wind} label="Rüzgar (ort. / en çok)" value={`${one(day.avgWind)} / ${one(day.maxWind)} m/s`} />
          <Figure icon={Droplets} label="Yağış olasılığı (en çok)" value={`%${whole(day.maxPrecipitationProbability)}`} />
          <Figure icon={Droplets} label="Nem (ort.)" value={`%${whole(day.avgHumidity)}`} />
          <Figure icon={Eye} label="Görüş (ort.)" value={`${one(day.avgVisibility)} km`} />
          <Figure icon={CloudIcon} label="Bulut örtüsü (ort.)" value={`%${whole(day.avgCloudCover)}`} />
        </dl>
        <p className={cn("rounded-md px-3 py-2 text-sm font-medium", day.window ? "bg-success/15 text-success" : "bg-muted text-muted-foreground")}>
          {day.window ? windowText(day.window) : "Bu gün için uygun uçuş penceresi yok"}
        </p>
        {day.reasons.length > 0 ? (
          <ul className="flex flex-col gap-1 text-sm" aria-label="Gerekçeler">
            {day.reasons.map((r) => (
              <li key={`${r.measure}:${r.level}`} className="flex items-start gap-2">
                <span className={cn("mt-1.5 size-2 shrink-0 rounded-full", VERDICT_DOT[r.level])} aria-hidden="true" />
                {r.text}
              </li>
            ))}
          </ul>
        ) : null}
      </CardContent>
    </Card>
  );
}

const CloudIcon = weatherIcon(1001);

function Figure({ icon: Icon, label, value }: { icon: typeof Wind; label: string; value: string }) {
  return (
    <div className="flex flex-col gap-0.5">
      <dt className="flex items-center gap-1 text-xs text-muted-foreground">
        <Icon className="size-3.5" aria-hidden="true" />
        {label}
      </dt>
      <dd className="font-medium">{value}</dd>
    </div>
  );
}

function HourList({ day }: { day: DaySummary }) {
  return (
    <ul className="flex flex-col divide-y rounded-xl border" aria-label="Saatlik tahmin">
      {day.hours.map((h) => {
        const a = assessHour(h);
        const Icon = weatherIcon(h.weatherCode);
        return (
          <li key={h.time.getTime()} className="grid grid-cols-[4rem_1fr_auto] items-start gap-3 px-4 py-2 text-sm">
            <span className="font-medium tabular-nums">{formatTime(h.time)}</span>
            <div className="flex min-w-0 flex-col gap-0.5">
              <span className="flex flex-wrap items-center gap-x-3 gap-y-1">
                <span className="flex items-center gap-1">
                  <Icon className="size-4" aria-hidden="true" />
                  {weatherCodeLabel(h.weatherCode)}
                </span>
                <span>{one(h.temperature)}°C</span>
                <span className="text-muted-foreground">
                  {one(h.windSpeed)} m/s (hamle {one(h.windGust)})
                </span>
                <span className="text-muted-foreground">%{whole(h.precipitationProbability)} yağış</span>
                <span className="text-muted-foreground">{one(h.visibility)} km görüş</span>
              </span>
              {a.reasons.map((r) => (
                <span key={r.measure} className="text-xs text-muted-foreground">
                  {r.text}
                </span>
              ))}
            </div>
            <Badge variant={VERDICT_TONE[a.verdict]}>{VERDICT_LABELS[a.verdict]}</Badge>
          </li>
        );
      })}
    </ul>
  );
}

export default function WeatherScreen() {
  const [location, setLocation] = useState<string>(COMPANY);
  const [now] = useState(() => new Date());
  const [dayIndex, setDayIndex] = useState(0);

  const company = useActiveQuery({
    queryKey: weatherKeys.companyCurrent(),
    queryFn: () => weatherApi.weather.companyCurrent(),
    staleTime: 30 * 60_000,
  });
  const shoots = useActiveQuery({
    queryKey: taskKeys.shoots(SHOOTS_INPUT),
    queryFn: () => weatherApi.tasks.listShoots(SHOOTS_INPUT),
  });
  const upcoming = useMemo(() => upcomingShoots(shoots.data?.items ?? [], now), [shoots.data, now]);
  const shoot = location === COMPANY ? null : upcoming.find((s) => s.id === location) ?? null;

  // The company's answer may come without a location (none set on the platform).
  const companyPlace = company.data?.location;
  const coords = shoot
    ? { lat: shoot.locationLat!, lng: shoot.locationLng! }
    : companyPlace && typeof companyPlace.lat === "number" && typeof companyPlace.lng === "number"
      ? { lat: companyPlace.lat, lng: companyPlace.lng }
      : null;
  const input = coords ? { ...coords, hours: 120 } : null;
  const forecast = useActiveQuery({
    queryKey: weatherKeys.forecast(input),
    queryFn: () => weatherApi.weather.forecast(input!),
    enabled: input !== null,
    staleTime: 10 * 60_000,
  });

  const days = useMemo(() => {
    const byDay = groupByDay((forecast.data?.hours ?? []).map((h) => ({ ...h, time: new Date(h.time) })));
    return dayKeys(now, 6).map((key) => ({ key, summary: summarizeDay(byDay.get(key) ?? []) }));
  }, [forecast.data, now]);
  const current = days[dayIndex]!;

  const placeName = shoot ? `${shoot.title} — ${shoot.locationName ?? ""}` : (companyPlace?.name ?? "Şirket Konumu");

  return (
    <section className="flex flex-col gap-5 p-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Hava Durumu</h1>
          <p className="flex items-center gap-1 text-sm text-muted-foreground">
            <MapPin className="size-4" aria-hidden="true" />
            {placeName}
          </p>
        </div>
        <label className="flex w-80 max-w-full flex-col gap-1 text-sm">
          <span className="text-muted-foreground">Konum</span>
          <Select value={location} onValueChange={(v) => setLocation(v)}>
            <SelectTrigger aria-label="Konum">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={COMPANY}>Şirket Konumu</SelectItem>
              {upcoming.map((s) => (
                <SelectItem key={s.id} value={s.id}>
                  {s.title}
                  {s.locationName ? ` — ${s.locationName}` : ""}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </label>
      </header>

      <div role="tablist" aria-label="Günler" className="flex flex-wrap gap-2">
        {days.map((d, i) => (
          <button
            key={d.key}
            type="button"
            role="tab"
            aria-selected={i === dayIndex}
            onClick={() => setDayIndex(i)}
            className={cn(
              "flex min-w-28 flex-col items-start gap-0.5 rounded-lg border px-3 py-2 text-left text-sm transition-colors hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring",
              i === dayIndex && "border-primary bg-accent",
            )}
          >
            <span className="font-medium">
              {i === 0 ? "Bugün" : i === 1 ? "Yarın" : formatIstanbul(dayDate(d.key), { weekday: "long" })}
            </span>
            <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
              {d.summary ? <span className={cn("size-2 rounded-full", VERDICT_DOT[d.summary.verdict])} aria-hidden="true" /> : null}
              {formatIstanbul(dayDate(d.key), { day: "numeric", month: "short" })}
              {d.summary ? ` · ${whole(d.summary.minTemperature)}°/${whole(d.summary.maxTemperature)}°` : ""}
            </span>
          </button>
        ))}
      </div>

      {forecast.isError || company.isError ? (
        <p role="alert" className="text-destructive">
          Hava durumu alınamadı: {userErrorText(forecast.error ?? company.error)}
        </p>
      ) : company.isSuccess && !shoot && coords === null ? (
        <p className="text-muted-foreground">Şirket konumu tanımlı değil; bir çekim konumu seçin.</p>
      ) : forecast.isPending ? (
        <div className="flex flex-col gap-3">
          <Skeleton className="h-48 w-full" />
          <Skeleton className="h-64 w-full" />
        </div>
      ) : current.summary ? (
        <div role="tabpanel" className="flex flex-col gap-4">
          <DayCard day={current.summary} />
          <HourList day={current.summary} />
        </div>
      ) : (
        <p className="text-muted-foreground">Bu gün için tahmin yok.</p>
      )}
    </section>
  );
}
