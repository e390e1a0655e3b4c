// "Geri Bildirim": the user writes freely, the platform turns the text into a titled,
// categorised report that the user can correct, then it is sent.
import { useMutation } from "@tanstack/react-query";
import { CheckCircle2 } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Textarea } from "@/components/ui/textarea";
import { getClientInfo } from "@/lib/api/client";
import { appVersion } from "@/lib/desktop/window";
import { userErrorText } from "@/lib/error-text";
import { FEEDBACK_CATEGORY_LABELS, PRIORITY_LABELS } from "@/lib/format/vocabulary";
import { useTheme } from "@/lib/theme";
import { useSession } from "@/shared/session-context";
import { feedbackApi, type FeedbackDraft } from "./api";
import { DEV_BUILD } from "@/lib/build-config";
import { clientFields, currentEnvironment, environmentOfBuild, TEXT_MAX, type ClientFields } from "./client-fields";

export const ANALYZE_FAILED = "Analiz başarısız";
export const SUBMIT_FAILED = "Geri bildirim gönderilemedi";

export interface FeedbackDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

type Step = "write" | "confirm" | "done";

function useClientFields(): () => Promise<ClientFields> {
  const { resolved } = useTheme();
  return async () => {
    let version = getClientInfo()?.version ?? "";
    if (!version) version = await appVersion().catch(() => "");
    return clientFields(currentEnvironment(), version, resolved, environmentOfBuild(DEV_BUILD));
  };
}

const pick = (labels: Record<string, string>, value: string) => (Object.hasOwn(labels, value) ? value : Object.keys(labels)[0]!);

export function FeedbackDialog({ open, onOpenChange }: FeedbackDialogProps) {
  const { settings } = useSession();
  const fields = useClientFields();
  const [step, setStep] = useState<Step>("write");
  const [text, setText] = useState("");
  const [draft, setDraft] = useState<FeedbackDraft | null>(null);
  const [error, setError] = useState<string | null>(null);
  // What the user changed on the second step, and the text the draft was made from: going back
  // and on again keeps both (a changed text is analysed again, the user's own changes still win).
  const [edited, setEdited] = useState<Partial<FeedbackDraft>>({});
  const [analyzedText, setAnalyzedText] = useState<string | null>(null);

  // A closed dialog starts over next time.
  useEffect(() => {
    if (open) return;
    setStep("write");
    setText("");
    setDraft(null);
    setError(null);
    setEdited({});
    setAnalyzedText(null);
  }, [open]);

  const analyze = useMutation({
    mutationFn: async (t: string) => feedbackApi.feedback.analyze({ text: t, ...(await fields()) }),
    onSuccess: (answer, analyzed) => {
      setError(null);
      setAnalyzedText(analyzed);
      setDraft({
        title: answer.title ?? "",
        description: answer.description ?? "",
        category: pick(FEEDBACK_CATEGORY_LABELS, answer.category),
        priority: pick(PRIORITY_LABELS, answer.priority),
        original_text: answer.original_text ?? analyzed,
        ...edited,
      });
      setStep("confirm");
    },
    onError: (e) => setError(`${ANALYZE_FAILED}: ${userErrorText(e)}`),
  });
  const submit = useMutation({
    mutationFn: async (d: FeedbackDraft) =>
      feedbackApi.feedback.submit({
        ...d,
        submitter_name: settings.user_name,
        submitter_email: settings.user_email,
        ...(await fields()),
      }),
    onSuccess: () => {
      setError(null);
      setStep("done");
    },
    onError: (e) => setError(`${SUBMIT_FAILED}: ${userErrorText(e)}`),
  });

  const set = (patch: Partial<FeedbackDraft>) => {
    setEdited((e) => ({ ...e, ...patch }));
    setDraft((d) => (d ? { ...d, ...patch } : d));
  };
  const next = () => {
    if (!text.trim()) return;
    if (draft && text === analyzedText) setStep("confirm");
    else analyze.mutate(text);
  };
  const canSend = draft && draft.title.trim() && draft.description.trim();

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-xl">
        {step === "write" ? (
          <form
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              next();
            }}
          >
            <DialogHeader>
              <DialogTitle>Geri Bildirim</DialogTitle>
              <DialogDescription>Neyi bildirmek istiyorsunuz?</DialogDescription>
            </DialogHeader>
            <div className="flex flex-col gap-1">
              <Textarea
                aria-label="Neyi bildirmek istiyorsunuz?"
                value={text}
                maxLength={TEXT_MAX}
                rows={8}
                autoFocus
                placeholder="Bir hata, bir öneri ya da bir soru…"
                onChange={(e) => setText(e.target.value.slice(0, TEXT_MAX))}
              />
              <span className="self-end text-xs text-muted-foreground tabular-nums">
                {text.length}/{TEXT_MAX}
              </span>
            </div>
            {error ? (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            ) : null}
            <DialogFooter>
              <Button variant="outline" onClick={() => onOpenChange(false)}>
                Vazgeç
              </Button>
              <Button type="submit" disabled={!text.trim() || analyze.isPending}>
                {analyze.isPending ? "Analiz ediliyor..." : "Devam"}
              </Button>
            </DialogFooter>
          </form>
        ) : step === "confirm" && draft ? (
          <form
            className="flex flex-col gap-4"
            onSubmit={(e) => {
              e.preventDefault();
              if (canSend) submit.mutate({ ...draft, title: draft.title.trim(), description: draft.description.trim() });
            }}
          >
            <DialogHeader>
              <DialogTitle>Geri Bildirimi Onaylayın</DialogTitle>
              <DialogDescription>Gerekirse düzeltip gönderin.</DialogDescription>
            </DialogHeader>
            <label className="flex flex-col gap-1 text-sm">
              Başlık
              <Input value={draft.title} maxLength={200} onChange={(e) => set({ title: e.target.value })} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              Açıklama
              <Textarea value={draft.description} rows={6} maxLength={10000} onChange={(e) => set({ description: e.target.value })} />
            </label>
            <div className="grid grid-cols-2 gap-3">
              <LabelledChoice label="Kategori" value={draft.category} labels={FEEDBACK_CATEGORY_LABELS} onChange={(v) => set({ category: v })} />
              <LabelledChoice label="Öncelik" value={draft.priority} labels={PRIORITY_LABELS} onChange={(v) => set({ priority: v })} />
            </div>
            {error ? (
              <p role="alert" className="text-sm text-destructive">
                {error}
              </p>
            ) : null}
            <DialogFooter>
              <Button variant="outline" onClick={() => setStep("write")} disabled={submit.isPending}>
                Geri
              </Button>
              <Button type="submit" disabled={!canSend || submit.isPending}>
                {submit.isPending ? "Gönderiliyor..." : "Onayla ve Gönder"}
              </Button>
            </DialogFooter>
          </form>
        ) : (
          <div className="flex flex-col items-center gap-3 py-4 text-center">
            <CheckCircle2 className="size-12 text-success" aria-hidden="true" />
            <DialogTitle>Teşekkürler!</DialogTitle>
            <DialogDescription>Geri bildiriminiz ekibimize ulaştı.</DialogDescription>
            <Button onClick={() => onOpenChange(false)}>Kapat</Button>
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
export default FeedbackDialog;

/** A labelled choice among a vocabulary's values, shown by their Turkish labels. */
function LabelledChoice({ label, value, labels, onChange }: {
  label: string;
  value: string;
  labels: Readonly<Record<string, string>>;
  onChange: (value: string) => void;
}) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      {label}
      <Select value={value} onValueChange={onChange}>
        <SelectTrigger aria-label={label}>
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {Object.entries(labels).map(([key, text]) => (
            <SelectItem key={key} value={key}>
              {text}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </label>
  );
}
