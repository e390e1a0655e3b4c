// Every action of the task detail as one procedure call with its toasts and stale marks.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { emitEvent } from "@/lib/desktop/events";
import { userErrorText } from "@/lib/error-text";
import { taskStatusLabel } from "@/lib/format";
import { taskKeys } from "@/lib/query-keys";
import { markTaskStale, markTimerStale, tasksApi, type Evidence, type ReviewExit, type TaskDetail } from "./api";
import { DECISION_SUCCESS } from "./rules/dialogs";
import { formatMinutes } from "@/lib/format";
import { runningTimerConflict } from "./rules/format";

const failed = (title: string) => (error: unknown) => {
  toast.error(title, { description: userErrorText(error) });
};

export function useTaskActions(taskId: string) {
  const client = useQueryClient();
  const stale = () => markTaskStale(client, taskId);
  const detailKey = taskKeys.detail(taskId);

  const changeStatus = useMutation({
    mutationFn: (status: string) => tasksApi.tasks.updateStatus({ id: taskId, status }),
    // Shown at once; put back as it was when the platform refuses.
    onMutate: async (status: string) => {
      await client.cancelQueries({ queryKey: detailKey });
      const previous = client.getQueryData<TaskDetail>(detailKey);
      if (previous) client.setQueryData<TaskDetail>(detailKey, { ...previous, task: { ...previous.task, status } });
      return { previous };
    },
    onError: (error, _status, context) => {
      if (context?.previous) client.setQueryData(detailKey, context.previous);
      failed("Durum değiştirilemedi")(error);
    },
    onSuccess: (_answer, status) => {
      toast.success(`Durum "${taskStatusLabel(status)}" olarak güncellendi`);
      void stale();
    },
  });

  const sendToInternalReview = useMutation({
    mutationFn: () => tasksApi.tasks.sendToInternalReview({ id: taskId }),
    onError: failed("İç onaya gönderilemedi"),
    onSuccess: () => {
      toast.success("İç onaya gönderildi");
      void stale();
    },
  });

  const decide = useMutation({
    mutationFn: (input: { versionId: string; qualityScore: number; exit: ReviewExit }) =>
      tasksApi.tasks.decideInternalReview({ id: taskId, ...input }),
    onError: failed("Karar kaydedilemedi"),
    onSuccess: (_answer, input) => {
      toast.success(DECISION_SUCCESS[input.exit.kind]);
      void stale();
    },
  });

  const requestRevision = useMutation({
    mutationFn: (note: string) => tasksApi.tasks.requestRevision({ id: taskId, note }),
    onError: failed("Düzeltme talebi gönderilemedi"),
    onSuccess: () => {
      toast.success("Düzeltme talebi gönderildi");
      void stale();
    },
  });

  const withVersion = (evidence: Evidence, versionId: string | null) =>
    versionId ? { id: taskId, evidence, versionId } : { id: taskId, evidence };

  const relayApproval = useMutation({
    mutationFn: ({ evidence, versionId }: { evidence: Evidence; versionId: string | null }) =>
      tasksApi.tasks.approveOnBehalfOfClient(withVersion(evidence, versionId)),
    onError: failed("Onay tamamlanamadı"),
    onSuccess: () => {
      toast.success("Müşteri onayı işlendi");
      void stale();
    },
  });

  const relayRevision = useMutation({
    mutationFn: ({ evidence, versionId }: { evidence: Evidence; versionId: string | null }) =>
      tasksApi.tasks.requestRevisionOnBehalfOfClient(withVersion(evidence, versionId)),
    onError: failed("Müşterinin düzeltme isteği işlenemedi"),
    onSuccess: () => {
      toast.success("Müşterinin düzeltme isteği işlendi");
      void stale();
    },
  });

  const complete = useMutation({
    mutationFn: () => tasksApi.tasks.complete({ id: taskId }),
    onError: failed("Görev tamamlanamadı"),
    onSuccess: () => {
      toast.success("Görev tamamlandı");
      void stale();
    },
  });

  const addComment = useMutation({
    mutationFn: (input: { comment: string; audience: "internal" | "partner" }) =>
      tasksApi.tasks.addComment({ taskId, ...input }),
    onError: failed("Yorum gönderilemedi"),
    onSuccess: () => void stale(),
  });

  const startTimer = useMutation({
    mutationFn: () => tasksApi.tasks.startTimer({ taskId }),
    onError: (error) => {
      // Another timer runs: offer to stop it and start this one, from the message itself.
      const running = runningTimerConflict(error);
      if (running === null) return failed("Sayaç başlatılamadı")(error);
      toast.error("Sayaç başlatılamadı", {
        description: userErrorText(error),
        duration: 10_000,
        action: {
          label: "Onu durdur, bunu başlat",
          onClick: () => {
            stopTimer.mutate(running, { onSuccess: () => startTimer.mutate() });
          },
        },
      });
    },
    onSuccess: () => {
      toast.success("Sayaç başlatıldı");
      void markTimerStale(client);
      void stale();
      emitEvent("timer-started", {}).catch(() => undefined);
    },
  });

  const stopTimer = useMutation({
    mutationFn: (logId: string | number) => tasksApi.tasks.stopTimer({ logId }),
    onError: failed("Sayaç durdurulamadı"),
    onSuccess: (answer) => {
      toast.success(`Sayaç durduruldu — ${formatMinutes(answer?.minutes ?? 0)}`);
      void markTimerStale(client);
      void stale();
      emitEvent("timer-stopped", {}).catch(() => undefined);
    },
  });

  return {
    changeStatus,
    sendToInternalReview,
    decide,
    requestRevision,
    relayApproval,
    relayRevision,
    complete,
    addComment,
    startTimer,
    stopTimer,
  };
}

export type TaskActions = ReturnType<typeof useTaskActions>;
