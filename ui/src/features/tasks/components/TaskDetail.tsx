// One task: header and facts, the workflow actions its status and the caller's rights allow,
// time tracking, comments and files.
import { useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, CloudSun, ExternalLink, FileText, MapPin, Paperclip, Play, Send, Square, TriangleAlert } from "lucide-react";
import { useState, type ReactNode } from "react";
import { toast } from "sonner";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Markdown } from "@/components/ui/markdown";
import { Skeleton } from "@/components/ui/skeleton";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/cn";
import { openUrlInBrowser } from "@/lib/desktop/commands";
import { userErrorText } from "@/lib/error-text";
import {
  formatAttachmentSize,
  formatDate,
  formatClock,
  formatDateTime,
  formatMinutes,
  formatMinutesTotal,
  isClosedTaskStatus,
  priorityLabel,
  taskStatusLabel,
  taskStatusOf,
  taskTypeLabel,
  taskTypeOf,
} from "@/lib/format";
import { taskKeys } from "@/lib/query-keys";
import { useSession } from "@/shared/session-context";
import { useActiveEvent, useActiveInterval, useActiveQuery } from "@/shared/screen-activity";
import {
  callerIdOf,
  flowRulesQuery,
  profileQuery,
  taskDetailQuery,
  type Task,
  type TaskAttachment,
  type TaskComment,
  type TaskDetail as Detail,
  type TimeLog,
} from "../api";
import { isOverdue } from "../rules/format";
import { DecisionDialog, RelayApprovalDialog, RevisionDialog } from "./ReviewDialogs";
import { actionBar, ownReviewNote, reviewAbilities, type Action, type RuleInput } from "../rules/actions";
import { useTaskActions, type TaskActions } from "../use-task-actions";

export function TaskDetailView({ taskId, onBack }: { taskId: string; onBack(): void }) {
  const client = useQueryClient();
  const detail = useActiveQuery(taskDetailQuery(taskId));
  const profile = useActiveQuery(profileQuery());
  const flow = useActiveQuery(flowRulesQuery());
  // A timer started or stopped in another window (or the tray strip) changes this task's logs.
  const refresh = () => void client.invalidateQueries({ queryKey: taskKeys.detail(taskId) });
  useActiveEvent("timer-started", refresh);
  useActiveEvent("timer-stopped", refresh);

  const back = (
    <Button variant="ghost" size="sm" className="self-start" onClick={onBack} data-back-link aria-keyshortcuts="Alt+ArrowLeft">
      <ArrowLeft /> Görev listesine dön
    </Button>
  );

  if (detail.isPending) {
    return (
      <div className="flex flex-col gap-4 p-6">
        {back}
        <Skeleton className="h-8 w-1/2" />
        <Skeleton className="h-32 w-full" />
      </div>
    );
  }
  if (detail.isError) {
    return (
      <div className="flex flex-col gap-4 p-6">
        {back}
        <p role="alert" className="text-destructive">
          Görev yüklenemedi: {userErrorText(detail.error)}
        </p>
        <Button variant="outline" className="self-start" onClick={() => void detail.refetch()}>
          Tekrar dene
        </Button>
      </div>
    );
  }
  // Who the caller is decides which actions are theirs (an approver who is also the assignee
  // may not approve their own work): nothing that depends on it is offered before it is known.
  const caller: Caller = profile.isSuccess
    ? { known: true, id: callerIdOf(profile.data) }
    : { known: false, error: profile.isError ? profile.error : null, retry: () => void profile.refetch() };
  return <Loaded data={detail.data} caller={caller} railClosed={flow.data?.railClosed === true} back={back} taskId={taskId} />;
}

type Caller = { known: true; id: string | null } | { known: false; error: unknown; retry(): void };

function Loaded({ data, caller, railClosed, back, taskId }: { data: Detail; caller: Caller; railClosed: boolean; back: ReactNode; taskId: string }) {
  const callerId = caller.known ? caller.id : null;
  const task = data.task;
  const actions = useTaskActions(taskId);
  const status = taskStatusOf(task.status);
  const rules: RuleInput = {
    taskType: taskTypeOf(task.taskType),
    status,
    assignedTo: task.assignedTo ?? null,
    currentVersionSubmittedBy: task.currentVersionSubmittedBy ?? null,
    parentTaskType: task.parentTaskType ?? null,
    callerId,
    canApprove: data.permissions?.canApprove === true,
  };
  const overdue = isOverdue(task, Date.now());

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-5 p-6">
      {back}
      <header className="flex flex-col gap-1">
        <h1 className="text-2xl font-semibold">{task.title}</h1>
        <p className="flex flex-wrap items-center gap-2 text-sm text-muted-foreground">
          <Badge variant="secondary">{taskTypeLabel(task.taskType)}</Badge>
          {task.projectName ? <span>{task.projectName}</span> : null}
        </p>
      </header>

      {caller.known || taskTypeOf(task.taskType) === "ad_plan" ? (
        <ActionBarView task={task} rules={rules} railClosed={railClosed} actions={actions} />
      ) : caller.error ? (
        <div className="flex flex-wrap items-center gap-2">
          <p role="alert" className="text-sm text-destructive">
            Kullanıcı bilgisi okunamadı, görev işlemleri gösterilemiyor: {userErrorText(caller.error)}
          </p>
          <Button variant="outline" size="sm" onClick={caller.retry}>
            Tekrar dene
          </Button>
        </div>
      ) : (
        <Skeleton className="h-9 w-48" data-testid="actions-pending" />
      )}

      <div className="grid gap-5 lg:grid-cols-[2fr_1fr]">
        <div className="flex flex-col gap-5">
          <Card>
            <CardContent className="grid grid-cols-2 gap-4 pt-5 sm:grid-cols-4">
              <Fact label="Durum">
                <Badge variant={status === "done" ? "success" : status === "cancelled" ? "muted" : "info"} data-testid="task-status">
                  {taskStatusLabel(task.status)}
                </Badge>
              </Fact>
              <Fact label="Öncelik">{priorityLabel(task.priority)}</Fact>
              <Fact label="Bitiş Tarihi">
                <span className={cn(overdue && "font-medium text-destructive")}>{task.dueDate ? formatDate(task.dueDate) : "—"}</span>
              </Fact>
              <Fact label="Atanan">{task.assignedToName || (task.assignedTo ? "Kullanıcı" : "Atanmamış")}</Fact>
            </CardContent>
          </Card>
          {task.description ? (
            <Card>
              <CardHeader>
                <CardTitle>Açıklama</CardTitle>
              </CardHeader>
              <CardContent className="text-sm">
                <Markdown>{task.description}</Markdown>
              </CardContent>
            </Card>
          ) : null}
          <CommentsCard task={task} comments={data.comments ?? []} actions={actions} />
        </div>
        <div className="flex flex-col gap-5">
          <TimeCard task={task} logs={data.timeLogs ?? []} callerId={callerId} actions={actions} />
          {task.locationName || task.weatherSnapshot ? <PlaceCard task={task} /> : null}
          <FilesCard attachments={data.attachments ?? []} />
        </div>
      </div>
    </div>
  );
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <span className="text-xs text-muted-foreground">{label}</span>
      <span className="text-sm">{children}</span>
    </div>
  );
}

function ActionBarView({ task, rules, railClosed, actions }: { task: Task; rules: RuleInput; railClosed: boolean; actions: TaskActions }) {
  const { apiUrl } = useSession();
  const [dialog, setDialog] = useState<"decide" | "relay_approval" | "request_revision" | null>(null);
  const bar = actionBar(rules, railClosed);

  if (bar.kind === "ad_plan") {
    const address = `${apiUrl.replace(/\/+$/, "")}/dashboard/tasks/${encodeURIComponent(String(task.id))}`;
    return (
      <Card className="flex flex-wrap items-center justify-between gap-3 p-4">
        <p className="text-sm">Reklam planı web panelinden teslim edilir ve onaylanır.</p>
        <Button variant="outline" onClick={() => void openUrlInBrowser(address).catch(() => undefined)}>
          <ExternalLink /> Web'de Aç
        </Button>
      </Card>
    );
  }
  const ownReview = ownReviewNote(rules);
  const ownReviewView = ownReview ? (
    <p className="flex items-center gap-2 rounded-md border bg-muted/50 px-3 py-2 text-sm" data-testid="own-review-note">
      <TriangleAlert className="size-4 shrink-0 text-warning" aria-hidden="true" />
      <span>
        <span className="font-medium">{ownReview}</span>
        <span className="text-muted-foreground"> — bu işi teslim eden ya da üstlenen sizsiniz; kararı başka bir onaycı verir.</span>
      </span>
    </p>
  ) : null;
  if (bar.actions.length === 0) return ownReviewView;

  const pendingOf = (a: Action): boolean => {
    if (a.id === "complete") return actions.complete.isPending;
    if (a.id === "send_to_internal_review") return actions.sendToInternalReview.isPending;
    if (a.kind === "status") return actions.changeStatus.isPending;
    return false;
  };
  const run = (a: Action) => {
    if (a.kind === "status") actions.changeStatus.mutate(a.status);
    else if (a.id === "complete") actions.complete.mutate();
    else if (a.id === "send_to_internal_review") actions.sendToInternalReview.mutate();
    else setDialog(a.id);
  };
  const abilities = reviewAbilities(rules);

  return (
    <>
      {ownReviewView}
      <div role="toolbar" aria-label="Görev işlemleri" className="flex flex-wrap gap-2">
        {bar.actions.map((a, i) => (
          <Button
            key={a.id}
            variant={i === 0 ? "default" : a.id === "request_revision" ? "outline" : "secondary"}
            disabled={pendingOf(a)}
            onClick={() => run(a)}
          >
            {a.label}
          </Button>
        ))}
      </div>
      <DecisionDialog open={dialog === "decide"} onOpenChange={(o) => setDialog(o ? "decide" : null)} task={task} actions={actions} />
      <RelayApprovalDialog
        open={dialog === "relay_approval"}
        onOpenChange={(o) => setDialog(o ? "relay_approval" : null)}
        task={task}
        actions={actions}
      />
      <RevisionDialog
        open={dialog === "request_revision"}
        onOpenChange={(o) => setDialog(o ? "request_revision" : null)}
        task={task}
        actions={actions}
        abilities={abilities}
      />
    </>
  );
}

const isRunningLog = (log: TimeLog) => log.isRunning ?? (log.endedAt === null || log.endedAt === undefined);

function RunningCounter({ startedAt }: { startedAt: Date | string }) {
  const [now, setNow] = useState(() => Date.now());
  useActiveInterval(() => setNow(Date.now()), 1000);
  return <span className="font-mono text-lg tabular-nums">{formatClock(now - new Date(startedAt).getTime())}</span>;
}

function TimeCard({ task, logs, callerId, actions }: { task: Task; logs: TimeLog[]; callerId: string | null; actions: TaskActions }) {
  const running = callerId ? logs.find((l) => isRunningLog(l) && l.userId === callerId) : undefined;
  // A timer stopped within its first minute leaves a 0-minute log: it adds nothing to the total
  // and cannot be removed here, so it is left out of the list.
  const finished = logs
    .filter((l) => !isRunningLog(l) && (l.minutes ?? 0) > 0)
    .sort((a, b) => new Date(b.startedAt).getTime() - new Date(a.startedAt).getTime());
  const total = finished.reduce((sum, l) => sum + (l.minutes ?? 0), 0);
  const estimate = task.estimatedMinutes ?? null;
  const over = estimate !== null && estimate > 0 && total > estimate;
  const isAssignee = !!callerId && task.assignedTo === callerId;

  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between">
        <CardTitle>Süre Takibi</CardTitle>
        {over ? (
          <Badge variant="destructive">
            <TriangleAlert /> Süre Aşıldı
          </Badge>
        ) : null}
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <p className="text-sm">
          <span className="text-2xl font-semibold">{formatMinutesTotal(total)}</span>
          {estimate ? <span className="text-muted-foreground"> / {formatMinutesTotal(estimate)} tahmini</span> : null}
        </p>
        {running ? (
          <div className="flex items-center justify-between gap-2 rounded-md bg-muted px-3 py-2">
            <span className="flex items-center gap-2">
              <span className="size-2 animate-pulse rounded-full bg-destructive" />
              <RunningCounter startedAt={running.startedAt} />
            </span>
            <Button size="sm" variant="destructive" disabled={actions.stopTimer.isPending} onClick={() => actions.stopTimer.mutate(running.id)}>
              <Square /> Durdur
            </Button>
          </div>
        ) : isAssignee && !isClosedTaskStatus(task.status) ? (
          <Button size="sm" variant="outline" className="self-start" disabled={actions.startTimer.isPending} onClick={() => actions.startTimer.mutate()}>
            <Play /> Sayaç Başlat
          </Button>
        ) : null}
        {finished.length > 0 ? (
          // Every entry, so the list adds up to the total above; long lists scroll.
          <ul
            className="flex max-h-72 flex-col divide-y overflow-y-auto pr-1 text-sm"
            aria-label={`Süre kayıtları (${finished.length})`}
            tabIndex={finished.length > 5 ? 0 : undefined}
            data-testid="time-logs"
          >
            {finished.map((l) => (
              <li key={l.id} className="flex flex-col py-2">
                <span className="flex justify-between gap-2">
                  <span className="font-medium">{formatMinutes(l.minutes ?? 0)}</span>
                  <span className="text-muted-foreground">{l.userName || "Kullanıcı"}</span>
                </span>
                {l.description ? <span className="text-muted-foreground">{l.description}</span> : null}
              </li>
            ))}
          </ul>
        ) : null}
      </CardContent>
    </Card>
  );
}

function CommentsCard({ task, comments, actions }: { task: Task; comments: TaskComment[]; actions: TaskActions }) {
  const [text, setText] = useState("");
  const [forPartner, setForPartner] = useState(false);
  const partnerTask = !!task.assignedExternalProfileId;
  const send = () => {
    const comment = text.trim();
    if (!comment || actions.addComment.isPending) return;
    actions.addComment.mutate(
      { comment, audience: partnerTask && forPartner ? "partner" : "internal" },
      {
        onSuccess: () => {
          setText("");
          setForPartner(false);
        },
      },
    );
  };
  return (
    <Card>
      <CardHeader>
        <CardTitle>Yorumlar ({comments.length})</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        {comments.length === 0 ? (
          <p className="text-sm text-muted-foreground">Henüz yorum yok</p>
        ) : (
          <ul className="flex flex-col gap-3">
            {comments.map((c) => (
              <li key={c.id} className="flex flex-col gap-1 rounded-md border p-3 text-sm">
                <span className="flex flex-wrap items-center gap-2">
                  <span className="font-medium">{c.userName || "Kullanıcı"}</span>
                  {c.audience === "partner" ? <Badge variant="warning">Partnere görünür</Badge> : null}
                  <span className="ml-auto text-xs text-muted-foreground">{formatDateTime(c.createdAt)}</span>
                </span>
                <span className="whitespace-pre-wrap">{c.comment}</span>
              </li>
            ))}
          </ul>
        )}
        <div className="flex flex-col gap-2">
          <div className="flex items-end gap-2">
            <Textarea
              aria-label="Yorum"
              placeholder="Yorum yazın..."
              rows={2}
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  send();
                }
              }}
            />
            <Button size="icon" aria-label="Gönder" disabled={!text.trim() || actions.addComment.isPending} onClick={send}>
              <Send />
            </Button>
          </div>
          {partnerTask ? (
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" className="accent-primary" checked={forPartner} onChange={(e) => setForPartner(e.target.checked)} />
              Partnere görünür
            </label>
          ) : null}
        </div>
      </CardContent>
    </Card>
  );
}

/** An attachment opens only at a web address; the host refuses anything else, and the row stays inert. */
function webAddress(url: unknown): string | null {
  if (typeof url !== "string") return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" || parsed.protocol === "http:" ? url : null;
  } catch {
    return null;
  }
}

function FilesCard({ attachments }: { attachments: TaskAttachment[] }) {
  const open = (address: string) =>
    // The host rejects with its own text ("Tarayıcı açılamadı: …").
    void openUrlInBrowser(address).catch((e: unknown) => toast.error(typeof e === "string" ? e : userErrorText(e)));
  return (
    <Card>
      <CardHeader>
        <CardTitle>Dosyalar ({attachments.length})</CardTitle>
      </CardHeader>
      <CardContent>
        {attachments.length === 0 ? null : (
          <ul className="flex flex-col gap-1">
            {attachments.map((a) => {
              const address = webAddress(a.url);
              return (
              <li key={a.id}>
                <button
                  type="button"
                  disabled={address === null}
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent disabled:cursor-default disabled:hover:bg-transparent"
                  onClick={() => address && open(address)}
                >
                  {a.processingFailed ? <Paperclip className="size-4 shrink-0" /> : <FileText className="size-4 shrink-0" />}
                  <span className="min-w-0 flex-1 truncate">{a.name || a.fileName || "Dosya"}</span>
                  {a.processingFailed ? <Badge variant="destructive">İşlenemedi</Badge> : null}
                  {typeof a.size === "number" ? <span className="text-xs text-muted-foreground">{formatAttachmentSize(a.size)}</span> : null}
                </button>
              </li>
              );
            })}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

const DRONE_VERDICTS: Record<string, { label: string; tone: "success" | "warning" | "destructive" }> = {
  uygun: { label: "Uçuşa Uygun", tone: "success" },
  riskli: { label: "Riskli Koşullar", tone: "warning" },
  uygunsuz: { label: "Uçuşa Uygun Değil", tone: "destructive" },
};

const number = (n: number) => n.toLocaleString("tr-TR", { maximumFractionDigits: 1 });

function PlaceCard({ task }: { task: Task }) {
  const w = task.weatherSnapshot;
  const verdict = w?.droneLabel ? DRONE_VERDICTS[w.droneLabel] : undefined;
  return (
    <Card>
      <CardHeader>
        <CardTitle>Konum</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3 text-sm">
        {task.locationName ? (
          <p className="flex items-center gap-2">
            <MapPin className="size-4 text-muted-foreground" /> {task.locationName}
          </p>
        ) : null}
        {w ? (
          <div className="flex flex-col gap-2">
            <p className="flex items-center gap-2 font-medium">
              <CloudSun className="size-4" /> Hava Durumu
            </p>
            {w.droneLabel ? (
              <Badge variant={verdict?.tone ?? "muted"} className="self-start">
                {verdict?.label ?? w.droneLabel}
                {typeof w.droneScore === "number" ? ` · ${w.droneScore}/100` : ""}
              </Badge>
            ) : null}
            {w.reasons && w.reasons.length > 0 ? (
              <ul className="list-disc pl-5 text-muted-foreground">
                {w.reasons.map((r) => (
                  <li key={r}>{r}</li>
                ))}
              </ul>
            ) : null}
            <dl className="grid grid-cols-2 gap-1">
              {typeof w.temperature === "number" ? <Pair k="Sıcaklık:" v={`${number(w.temperature)}°C`} /> : null}
              {typeof w.windSpeed === "number" ? <Pair k="Rüzgar:" v={`${number(w.windSpeed)} km/h`} /> : null}
              {typeof w.humidity === "number" ? <Pair k="Nem:" v={`%${number(w.humidity)}`} /> : null}
              {typeof w.cloudCover === "number" ? <Pair k="Bulut:" v={`%${number(w.cloudCover)}`} /> : null}
            </dl>
            {task.weatherSnapshotAt ? (
              <p className="text-xs text-muted-foreground">{formatDateTime(task.weatherSnapshotAt)} itibarıyla</p>
            ) : null}
          </div>
        ) : null}
      </CardContent>
    </Card>
  );
}

function Pair({ k, v }: { k: string; v: string }) {
  return (
    <div className="flex gap-1">
      <dt className="text-muted-foreground">{k}</dt>
      <dd>{v}</dd>
    </div>
  );
}
