import { useQueryClient } from "@tanstack/react-query";
import { CalendarDays, Clock, Plane, RefreshCw, ShieldCheck, Timer } from "lucide-react";
import type { ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { apiClient as api } from "@/lib/api";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { formatDate, formatDayMonth } from "@/lib/format/datetime";
import { attendanceLabel, leaveStatusLabel } from "@/lib/format/vocabulary";
import { pomodoroKeys, workHoursKeys } from "@/lib/query-keys";
import { useActiveQuery } from "@/shared/screen-activity";
import {
  attendancePercent,
  dayCount,
  hoursText,
  scheduleRows,
  todayLine,
  WEEKDAY_NAMES,
  WEEKDAY_SHORT,
} from "./rules";

const DAY_TONE: Record<string, string> = {
  on_time: "bg-success",
  late: "bg-warning",
  early_leave: "bg-warning",
  missed: "bg-destructive",
  leave: "bg-info",
  not_expected: "bg-muted-foreground/40",
  flexible: "bg-primary",
  off: "bg-muted",
};

const LEAVE_TONE: Record<string, "warning" | "success" | "destructive"> = { pending: "warning", approved: "success", rejected: "destructive" };

function Block({ title, icon, children, className }: { title: string; icon: ReactNode; children: ReactNode; className?: string }) {
  return (
    <Card className={className}>
      <CardHeader>
        <CardTitle className="flex items-center gap-2 [&_svg]:size-4 [&_svg]:text-muted-foreground">
          {icon}
          {title}
        </CardTitle>
      </CardHeader>
      <CardContent>{children}</CardContent>
    </Card>
  );
}

function Failed({ error }: { error: unknown }) {
  return <p className="text-sm text-destructive">{userErrorText(error)}</p>;
}

const Loading = () => (
  <div className="flex flex-col gap-2">
    <Skeleton className="h-5 w-2/3" />
    <Skeleton className="h-4 w-full" />
  </div>
);

function AttendanceBlock() {
  const q = useActiveQuery({ queryKey: workHoursKeys.attendance(), queryFn: ({ signal }) => api.workHours.attendanceMine(undefined, { signal }) });
  const a = q.data;
  return (
    <Block title="Bu Hafta" icon={<Clock />} className="lg:col-span-2">
      {a ? (
        <div className="flex flex-col gap-4">
          <div>
            <div className="flex items-baseline justify-between gap-2">
              <p className="text-2xl font-semibold tabular-nums">
                {hoursText(a.workedMinutes)} <span className="text-base font-normal text-muted-foreground">/ {hoursText(a.expectedMinutes)}</span>
              </p>
              <span className="text-sm font-medium tabular-nums" data-testid="attendance-percent">
                %{attendancePercent(a.workedMinutes, a.expectedMinutes)}
              </span>
            </div>
            <div
              className="mt-2 h-2 overflow-hidden rounded-full bg-muted"
              role="progressbar"
              aria-label="Haftalık çalışma"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={attendancePercent(a.workedMinutes, a.expectedMinutes)}
            >
              <div className="h-full rounded-full bg-primary" style={{ width: `${attendancePercent(a.workedMinutes, a.expectedMinutes)}%` }} />
            </div>
          </div>
          <p className="text-sm">
            <span className="font-medium">Bugün</span> <span className="text-muted-foreground">{todayLine(a.today)}</span>
          </p>
          <ol className="grid grid-cols-7 gap-1 text-center" aria-label="Günler">
            {a.days.map((d) => (
              <li key={String(d.date)} className={cn("flex flex-col items-center gap-1 rounded-md py-2", d.isToday && "bg-accent")}>
                <span className="text-xs font-medium">{WEEKDAY_SHORT[d.weekday] ?? ""}</span>
                <span className={cn("size-2.5 rounded-full", DAY_TONE[d.status] ?? "bg-muted")} aria-hidden="true" />
                <span className="text-[11px] text-muted-foreground">{attendanceLabel(d.status)}</span>
                <span className="text-[10px] text-muted-foreground tabular-nums">{formatDayMonth(d.date)}</span>
              </li>
            ))}
          </ol>
        </div>
      ) : q.isError ? (
        <Failed error={q.error} />
      ) : (
        <Loading />
      )}
    </Block>
  );
}

function ScheduleBlock() {
  const q = useActiveQuery({ queryKey: workHoursKeys.schedule(), queryFn: ({ signal }) => api.workHours.mySchedule(undefined, { signal }) });
  const t = q.data?.template;
  return (
    <Block title="Programım" icon={<CalendarDays />}>
      {q.data === undefined ? (
        q.isError ? <Failed error={q.error} /> : <Loading />
      ) : !t ? (
        <p className="text-sm text-muted-foreground">Sana henüz bir çalışma programı atanmamış.</p>
      ) : t.isFlexible ? (
        <div className="flex flex-col gap-1 text-sm">
          <p className="font-medium">{t.name}</p>
          <p className="text-muted-foreground">Esnek program · haftalık hedef {hoursText(t.weeklyTargetMinutes)}</p>
        </div>
      ) : (
        <div className="flex flex-col gap-2 text-sm">
          <p className="font-medium">{t.name}</p>
          <table className="w-full text-sm">
            <tbody>
              {scheduleRows(t.days).map((d) => (
                <tr key={d.weekday} className="border-t first:border-t-0">
                  <td className="py-1.5">{WEEKDAY_NAMES[d.weekday]}</td>
                  <td className="py-1.5 tabular-nums">
                    {d.start}–{d.end}
                  </td>
                  <td className="py-1.5 text-right text-muted-foreground">{d.breakMinutes} dk mola</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Block>
  );
}

function LeaveBlock() {
  const q = useActiveQuery({ queryKey: workHoursKeys.leave(), queryFn: ({ signal }) => api.workHours.myLeave(undefined, { signal }) });
  const l = q.data;
  return (
    <Block title="İzin bakiyem" icon={<Plane />}>
      {l ? (
        <div className="flex flex-col gap-3 text-sm">
          <p>
            <span className="text-2xl font-semibold tabular-nums">{dayCount(l.balanceDays)}</span> <span className="text-muted-foreground">gün</span>
          </p>
          {l.annualEntitlementDays > 0 ? (
            <p className="text-muted-foreground">Yasal yıllık hakkın: {dayCount(l.annualEntitlementDays)} gün (Md 53)</p>
          ) : null}
          {l.requests.length === 0 ? (
            <p className="text-muted-foreground">Henüz izin talebin yok.</p>
          ) : (
            <ul className="flex flex-col">
              {l.requests.slice(0, 5).map((r) => (
                <li key={r.id} className="flex items-center justify-between gap-2 border-t py-1.5 first:border-t-0">
                  <span className="min-w-0">
                    <span className="block truncate">{r.typeLabel || r.type || "İzin"}</span>
                    <span className="block text-xs text-muted-foreground tabular-nums">
                      {formatDate(r.startDate)} – {formatDate(r.endDate)} · {dayCount(r.days)} gün
                    </span>
                  </span>
                  <Badge variant={LEAVE_TONE[r.status] ?? "muted"}>{leaveStatusLabel(r.status)}</Badge>
                </li>
              ))}
            </ul>
          )}
          <p className="text-xs text-muted-foreground">İzin talebi ve detaylı rapor için web panelini kullan.</p>
        </div>
      ) : q.isError ? (
        <Failed error={q.error} />
      ) : (
        <Loading />
      )}
    </Block>
  );
}

function PomodoroLine() {
  const q = useActiveQuery({ queryKey: pomodoroKeys.current(), queryFn: ({ signal }) => api.pomodoro.get(undefined, { signal }) });
  if (!q.data) return null;
  const p = q.data;
  return (
    <p className="flex items-center gap-2 text-sm text-muted-foreground">
      <Timer className="size-4" aria-hidden="true" />
      Ofis pomodorosu: {p.running ? `çalışıyor (${p.workMin} dk çalışma / ${p.breakMin} dk mola)` : "durdu"}
    </p>
  );
}

function Disclosure() {
  return (
    <Block title="Aktiflik izleme — şeffaflık" icon={<ShieldCheck />} className="lg:col-span-2">
      <ul className="flex list-disc flex-col gap-1.5 pl-5 text-sm text-muted-foreground">
        <li>Aktiflik yalnızca programındaki çalışma saatleri içinde kaydedilir.</li>
        <li>Yalnızca klavye ve fare kullanılmadan geçen boşta kalma süresi ölçülür; ekran görüntüsü, uygulama ya da içerik izlenmez.</li>
        <li>Geçmiş tutulmaz; yalnızca en son durumun saklanır.</li>
        <li>Yasal temel meşru menfaattir (devam takibi) — verilerine her zaman bu ekrandan erişebilirsin.</li>
      </ul>
    </Block>
  );
}

export default function WorkHoursScreen() {
  const client = useQueryClient();
  const refresh = () => {
    void client.invalidateQueries({ queryKey: workHoursKeys.all });
    void client.invalidateQueries({ queryKey: pomodoroKeys.all });
  };
  return (
    <section className="mx-auto flex max-w-5xl flex-col gap-6 p-8">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Çalışma Saatlerim</h1>
          <p className="text-muted-foreground">Bu haftaki devam durumun, programın ve izin bakiyen</p>
        </div>
        <Button variant="outline" size="sm" onClick={refresh}>
          <RefreshCw />
          Yenile
        </Button>
      </header>
      <PomodoroLine />
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        <AttendanceBlock />
        <ScheduleBlock />
        <LeaveBlock />
        <Disclosure />
      </div>
    </section>
  );
}
