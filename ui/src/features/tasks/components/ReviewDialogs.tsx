// The three review dialogs: deciding an internal review, relaying the customer's approval, and
// asking for a revision. Their checks and payloads live in rules/dialogs.ts.
import { TriangleAlert } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/cn";
import type { Channel, Task } from "../api";
import {
  CHANNELS,
  decisionExit,
  decisionReady,
  evidenceOf,
  evidenceReady,
  initialDecision,
  offeredExits,
  QUALITY_SCORES,
  revisionReady,
  revisionSources,
  SKIP_REASONS,
  textProblem,
  TOO_LONG_TEXT,
  type DecisionContext,
  type DecisionForm,
  type EvidenceForm,
  type RevisionForm,
  type RevisionSource,
} from "../rules/dialogs";
import type { ReviewAbilities } from "../rules/actions";
import type { TaskActions } from "../use-task-actions";

const selectClass =
  "flex h-9 w-full rounded-md border border-input bg-background px-3 py-1 text-sm text-foreground shadow-xs focus-visible:outline-2 focus-visible:outline-ring";

function Field({ label, children, htmlFor, hint }: { label: string; children: ReactNode; htmlFor: string; hint?: string | null }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={htmlFor} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {hint ? <p className="text-xs text-destructive">{hint}</p> : null}
    </div>
  );
}

/** A free-text field that says when it grew past the limit. */
function TextField(props: { label: string; placeholder: string; value: string; onChange(v: string): void }) {
  const id = useId();
  const tooLong = textProblem(props.value) === "too_long";
  return (
    <Field label={props.label} htmlFor={id} hint={tooLong ? TOO_LONG_TEXT : null}>
      <Textarea
        id={id}
        rows={3}
        placeholder={props.placeholder}
        value={props.value}
        aria-invalid={tooLong || undefined}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </Field>
  );
}

function ChannelField(props: { label: string; value: Channel | ""; onChange(v: Channel): void }) {
  const id = useId();
  return (
    <Field label={props.label} htmlFor={id}>
      <select id={id} className={selectClass} value={props.value} onChange={(e) => props.onChange(e.target.value as Channel)}>
        <option value="" disabled>
          Kanal seçin
        </option>
        {CHANNELS.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </Field>
  );
}

/** Channel and the customer's words, as a relayed answer needs them. */
function EvidenceFields(props: {
  form: EvidenceForm;
  onChange(f: EvidenceForm): void;
  channelLabel: string;
  noteLabel: string;
  notePlaceholder: string;
}) {
  const { form, onChange } = props;
  return (
    <>
      <ChannelField label={props.channelLabel} value={form.channel} onChange={(channel) => onChange({ ...form, channel })} />
      <TextField
        label={props.noteLabel}
        placeholder={props.notePlaceholder}
        value={form.note}
        onChange={(note) => onChange({ ...form, note })}
      />
    </>
  );
}

function RadioCards<T extends string>(props: {
  legend: string;
  name: string;
  value: T;
  options: readonly { value: T; label: string; explanation?: string }[];
  onChange(v: T): void;
}) {
  return (
    <fieldset className="flex flex-col gap-2">
      <legend className="mb-1.5 text-sm font-medium">{props.legend}</legend>
      {props.options.map((o) => (
        <label
          key={o.value}
          className={cn(
            "flex cursor-pointer items-start gap-3 rounded-md border p-3 text-sm transition-colors hover:bg-accent",
            props.value === o.value && "border-primary bg-accent",
          )}
        >
          <input
            type="radio"
            className="mt-0.5 accent-primary"
            name={props.name}
            value={o.value}
            checked={props.value === o.value}
            onChange={() => props.onChange(o.value)}
          />
          <span className="flex flex-col gap-0.5">
            <span className="font-medium">{o.label}</span>
            {o.explanation ? <span className="text-muted-foreground">{o.explanation}</span> : null}
          </span>
        </label>
      ))}
    </fieldset>
  );
}

interface DialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  task: Task;
  actions: TaskActions;
}

export const decisionContextOf = (task: Task): DecisionContext => ({
  hasProject: task.projectId !== null && task.projectId !== undefined && task.projectId !== "",
  projectIsHouse: task.projectIsHouse === true,
  versionId: task.currentVersionId || null,
});

export function DecisionDialog({ open, onOpenChange, task, actions }: DialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>{open ? <DecisionBody task={task} actions={actions} close={() => onOpenChange(false)} /> : null}</DialogContent>
    </Dialog>
  );
}

function DecisionBody({ task, actions, close }: { task: Task; actions: TaskActions; close(): void }) {
  const context = decisionContextOf(task);
  const [form, setForm] = useState<DecisionForm>(() => initialDecision(context));
  const set = (patch: Partial<DecisionForm>) => setForm((f) => ({ ...f, ...patch }));
  const exits = offeredExits(context);
  const customer = exits.length > 1;
  const scoreId = useId();
  const reasonId = useId();
  const pending = actions.decide.isPending;
  const ready = decisionReady(form, context);

  const submit = () => {
    if (!ready || !context.versionId || form.qualityScore === null) return;
    actions.decide.mutate(
      { versionId: context.versionId, qualityScore: form.qualityScore, exit: decisionExit(form) },
      { onSuccess: close },
    );
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>İç Onay</DialogTitle>
        <DialogDescription>
          {customer
            ? "İşi puanlayın ve kararınızı verin: müşteriye gönderin, müşterinin verdiği onayı işleyin ya da müşteriye sormadan onaylayın."
            : "İşi puanlayın ve müşteriye sormadan onaylayın."}
        </DialogDescription>
      </DialogHeader>

      {!context.versionId ? (
        <p role="alert" className="flex gap-2 rounded-md border border-warning/50 bg-warning/10 p-3 text-sm">
          <TriangleAlert className="size-4 shrink-0 text-warning" />
          Bu iş sürümsüz teslim edilmiş; karar için işi Devam Ediyor'a alıp yeniden teslim edin.
        </p>
      ) : null}

      {customer ? null : (
        <p className="rounded-md bg-muted p-3 text-sm text-muted-foreground">
          {context.projectIsHouse
            ? "Bu iş ajansın kendi hesabına ait: müşteriye gönderilmez, müşteriye sorulmadan onaylanır."
            : "Bu iş bir projeye bağlı değil, soracak bir müşterisi yok: müşteriye sorulmadan onaylanır."}
        </p>
      )}

      <Field label="İç Kalite Puanı (yalnızca iç)" htmlFor={scoreId}>
        <select
          id={scoreId}
          className={selectClass}
          value={form.qualityScore ?? ""}
          onChange={(e) => set({ qualityScore: Number(e.target.value) })}
        >
          <option value="" disabled>
            Puan seçin
          </option>
          {QUALITY_SCORES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.value} — {s.label}
            </option>
          ))}
        </select>
      </Field>

      {customer ? (
        <RadioCards
          legend="Karar"
          name="exit"
          value={form.exit}
          options={exits.map((e) => ({ value: e.kind, label: e.label, explanation: e.explanation }))}
          onChange={(exit) => set({ exit })}
        />
      ) : null}

      {form.exit === "customer_already_approved" ? (
        <EvidenceFields
          form={{ channel: form.channel, note: form.answer }}
          onChange={(f) => set({ channel: f.channel, answer: f.note })}
          channelLabel="Onayın geldiği kanal"
          noteLabel="Müşterinin cevabı"
          notePlaceholder="Müşterinin onayını nasıl ve ne zaman verdiğini not edin"
        />
      ) : null}

      {form.exit === "approve_without_asking" ? (
        <>
          <Field label="Neden" htmlFor={reasonId}>
            <select id={reasonId} className={selectClass} value={form.reason} onChange={(e) => set({ reason: e.target.value })}>
              <option value="" disabled>
                Neden seçin
              </option>
              {SKIP_REASONS.map((r) => (
                <option key={r.value} value={r.value}>
                  {r.label}
                </option>
              ))}
            </select>
          </Field>
          <TextField
            label={form.reason === "other" ? "Neden müşteriye sorulmadı?" : "Not (isteğe bağlı)"}
            placeholder="Müşteriye neden sorulmadığını yazın"
            value={form.note}
            onChange={(note) => set({ note })}
          />
        </>
      ) : null}

      <DialogFooter>
        <Button disabled={!ready || pending} onClick={submit}>
          {form.exit === "send_to_customer" ? "Müşteriye Gönder" : "Onayla"}
        </Button>
      </DialogFooter>
    </>
  );
}

export function RelayApprovalDialog({ open, onOpenChange, task, actions }: DialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>{open ? <RelayBody task={task} actions={actions} close={() => onOpenChange(false)} /> : null}</DialogContent>
    </Dialog>
  );
}

function RelayBody({ task, actions, close }: { task: Task; actions: TaskActions; close(): void }) {
  const [form, setForm] = useState<EvidenceForm>({ channel: "", note: "" });
  const ready = evidenceReady(form);
  const submit = () => {
    if (!ready) return;
    actions.relayApproval.mutate({ evidence: evidenceOf(form), versionId: task.currentVersionId || null }, { onSuccess: close });
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>Müşteri Adına Onayla</DialogTitle>
        <DialogDescription>
          Müşterinin başka bir kanaldan verdiği onayı, geldiği kanal ve notuyla işleyin. İş Onaylandı'ya geçer ve müşteriye bildirilir.
        </DialogDescription>
      </DialogHeader>
      <EvidenceFields
        form={form}
        onChange={setForm}
        channelLabel="Onayın geldiği kanal"
        noteLabel="Müşterinin cevabı"
        notePlaceholder="Müşterinin onayını nasıl ve ne zaman verdiğini not edin"
      />
      <DialogFooter>
        <Button disabled={!ready || actions.relayApproval.isPending} onClick={submit}>
          Onayla
        </Button>
      </DialogFooter>
    </>
  );
}

export function RevisionDialog({ open, onOpenChange, task, actions, abilities }: DialogProps & { abilities: ReviewAbilities }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        {open ? <RevisionBody task={task} actions={actions} abilities={abilities} close={() => onOpenChange(false)} /> : null}
      </DialogContent>
    </Dialog>
  );
}

const SOURCE_LABELS: Record<RevisionSource, string> = { staff: "Ekip düzeltiyor", customer: "Müşteri istedi" };

function RevisionBody({ task, actions, abilities, close }: { task: Task; actions: TaskActions; abilities: ReviewAbilities; close(): void }) {
  const sources = revisionSources(abilities);
  const [form, setForm] = useState<RevisionForm>(() => ({
    source: sources[0] ?? "staff",
    staffNote: "",
    evidence: { channel: "", note: "" },
  }));
  const ready = revisionReady(form);
  const pending = actions.requestRevision.isPending || actions.relayRevision.isPending;
  const submit = () => {
    if (!ready) return;
    if (form.source === "staff") actions.requestRevision.mutate(form.staffNote.trim(), { onSuccess: close });
    else actions.relayRevision.mutate({ evidence: evidenceOf(form.evidence), versionId: task.currentVersionId || null }, { onSuccess: close });
  };
  return (
    <>
      <DialogHeader>
        <DialogTitle>Düzeltme İste</DialogTitle>
        <DialogDescription>
          {form.source === "staff"
            ? "Not, göreve yorum olarak eklenir ve atanan kişiye bildirim gider."
            : "Müşterinin başka bir kanaldan istediği düzeltmeyi, geldiği kanal ve notuyla işleyin."}
        </DialogDescription>
      </DialogHeader>
      {sources.length > 1 ? (
        <RadioCards
          legend="Düzeltmeyi kim istiyor?"
          name="revision-source"
          value={form.source}
          options={sources.map((s) => ({ value: s, label: SOURCE_LABELS[s] }))}
          onChange={(source) => setForm((f) => ({ ...f, source }))}
        />
      ) : null}
      {form.source === "staff" ? (
        <TextField
          label="Düzeltme notu"
          placeholder="Neyin düzeltilmesi gerekiyor?"
          value={form.staffNote}
          onChange={(staffNote) => setForm((f) => ({ ...f, staffNote }))}
        />
      ) : (
        <EvidenceFields
          form={form.evidence}
          onChange={(evidence) => setForm((f) => ({ ...f, evidence }))}
          channelLabel="İsteğin geldiği kanal"
          noteLabel="Müşterinin isteği"
          notePlaceholder="Müşterinin ne istediğini not edin"
        />
      )}
      <DialogFooter>
        <Button disabled={!ready || pending} onClick={submit}>
          Düzeltme Talebini Gönder
        </Button>
      </DialogFooter>
    </>
  );
}
