import { AlertTriangle, CalendarClock, CheckCircle2, ClipboardList, Flame, ListTodo } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { formatDate } from "@/lib/format/datetime";
import { priorityLabel, taskPriorityOf, taskStatusLabel } from "@/lib/format/vocabulary";
import { taskKeys } from "@/lib/query-keys";
import { useSession } from "@/shared/session-context";
import { useNavActions } from "@/shared/navigation";
import { useActiveInterval, useActiveQuery } from "@/shared/screen-activity";
import { FALLBACK_USER_NAME } from "@/shared/display-names";
import { dashboardApi, type TaskListInput } from "./api";
import { buildConfig } from "@/lib/build-config";
import { activeCount, greetingAt, isOverdue, priorityTasks, upcomingDeadlines, type DashboardTask } from "./rules";

const RECENT: TaskListInput = { status: "all", limit: 20 };
const URGENT: TaskListInput = { status: "all", priority: "urgent", limit: 5 };
const HIGH: TaskListInput = { status: "all", priority: "high", limit: 5 };

function useTaskList(input: TaskListInput) {
  return useActiveQuery({
    queryKey: taskKeys.list(input),
    queryFn: ({ signal }) => dashboardApi.tasks.list(input, { signal }),
  });
}

const PRIORITY_TONE: Record<string, "destructive" | "warning" | "info" | "muted"> = {
  urgent: "destructive",
  high: "warning",
  medium: "info",
  low: "muted",
};

function Stat({ icon, label, value, tone }: { icon: ReactNode; label: string; value: number | undefined; tone?: string }) {
  return (
    <Card>
      <CardContent className="flex items-center gap-4 p-5">
        <div className={cn("flex size-10 items-center justify-center rounded-lg bg-muted [&_svg]:size-5", tone)}>{icon}</div>
        <div>
          <p className="text-sm text-muted-foreground">{label}</p>
          {value === undefined ? <Skeleton className="mt-1 h-7 w-10" /> : <p className="text-2xl font-semibold tabular-nums">{value}</p>}
        </div>
      </CardContent>
    </Card>
  );
}

function TaskRow({ task, detail }: { task: DashboardTask; detail: ReactNode }) {
  const { openTask } = useNavActions();
  return (
    <li>
      <button
        type="button"
        onClick={() => openTask(task.id)}
        className="flex w-full items-center gap-3 rounded-md px-2 py-2 text-left hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring"
      >
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-medium">{task.title}</p>
          <p className="truncate text-xs text-muted-foreground">
            {[task.customerName, task.projectName].filter(Boolean).join(" · ") || taskStatusLabel(task.status)}
          </p>
        </div>
        {detail}
      </button>
    </li>
  );
}

function TaskCard({ title, icon, tasks, empty, render }: { title: string; icon: ReactNode; tasks: DashboardTask[] | undefined; empty: string; render(t: DashboardTask): ReactNode }) {
  return (
    <Card className="min-w-0">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 [&_svg]:size-4">
          {icon}
          {title}
        </CardTitle>
      </CardHeader>
      <CardContent>
        {tasks === undefined ? (
          <div className="flex flex-col gap-2">
            <Skeleton className="h-10 w-full" />
            <Skeleton className="h-10 w-full" />
          </div>
        ) : tasks.length === 0 ? (
          <p className="py-4 text-sm text-muted-foreground">{empty}</p>
        ) : (
          <ul className="-mx-2 flex flex-col">
            {tasks.map((t) => (
              <TaskRow key={t.id} task={t} detail={render(t)} />
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

export default function DashboardScreen() {
  const session = useSession();
  const [now, setNow] = useState(() => Date.now());
  useActiveInterval(() => setNow(Date.now()), 60_000);
  const recent = useTaskList(RECENT);
  const urgent = useTaskList(URGENT);
  const high = useTaskList(HIGH);
  const stats = useActiveQuery({
    queryKey: taskKeys.stats(),
    queryFn: ({ signal }) => dashboardApi.tasks.stats(undefined, { signal }),
  });
  const name = session.user?.name || session.settings.user_name || FALLBACK_USER_NAME;
  const failed = [recent, urgent, high, stats].find((q) => q.isError && q.data === undefined);
  const priority = urgent.data && high.data ? priorityTasks(urgent.data.items, high.data.items) : undefined;
  const upcoming = recent.data ? upcomingDeadlines(recent.data.items) : undefined;

  return (
    <section className="mx-auto flex max-w-5xl flex-col gap-6 p-8">
      <header>
        <h1 className="text-2xl font-semibold">Kontrol Paneli</h1>
        <p className="text-muted-foreground">
          {greetingAt(now)}, {name}
        </p>
        <p className="text-sm text-muted-foreground">{buildConfig.productName} masaüstü uygulamasına hoş geldiniz.</p>
      </header>

      {failed ? (
        <Card>
          <CardContent className="flex items-center gap-3 p-5 text-sm">
            <AlertTriangle className="size-4 text-destructive" aria-hidden="true" />
            <span className="flex-1">Görevler yüklenemedi: {userErrorText(failed.error)}</span>
            <Button
              variant="outline"
              size="sm"
              onClick={() => [recent, urgent, high, stats].forEach((q) => void q.refetch())}
            >
              Tekrar dene
            </Button>
          </CardContent>
        </Card>
      ) : null}

      <div className="grid grid-cols-1 gap-4 sm:grid-cols-3">
        <Stat icon={<ListTodo />} label="Aktif Görevler" value={activeCount(stats.data, recent.data)} tone="text-info" />
        <Stat icon={<CheckCircle2 />} label="Bugün Tamamlanan" value={stats.data?.doneToday} tone="text-success" />
        <Stat icon={<AlertTriangle />} label="Geciken" value={stats.data?.overdue} tone="text-destructive" />
      </div>

      {recent.data && recent.data.total === 0 ? (
        <Card>
          <CardContent className="flex flex-col items-center gap-2 p-10 text-center">
            <ClipboardList className="size-10 text-muted-foreground" aria-hidden="true" />
            <p className="font-medium">Henüz görev bulunmuyor</p>
            <p className="text-sm text-muted-foreground">Web panelinden görev oluşturduğunuzda burada görünecek.</p>
          </CardContent>
        </Card>
      ) : (
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          <TaskCard
            title="Öncelikli Görevler"
            icon={<Flame className="text-destructive" />}
            tasks={priority}
            empty="Acil veya yüksek öncelikli görev yok."
            render={(t) => {
              const p = taskPriorityOf(t.priority);
              return <Badge variant={PRIORITY_TONE[p] ?? "muted"}>{priorityLabel(t.priority)}</Badge>;
            }}
          />
          <TaskCard
            title="Yaklaşan Bitiş Tarihleri"
            icon={<CalendarClock className="text-info" />}
            tasks={upcoming}
            empty="Bitiş tarihi olan açık görev yok."
            render={(t) =>
              isOverdue(t, now) ? (
                <Badge variant="destructive">Gecikti · {formatDate(t.dueDate!)}</Badge>
              ) : (
                <span className="text-xs text-muted-foreground tabular-nums">{formatDate(t.dueDate!)}</span>
              )
            }
          />
        </div>
      )}
    </section>
  );
}
