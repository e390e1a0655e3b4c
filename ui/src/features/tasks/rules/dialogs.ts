// The review dialogs' choices, checks and the exact payloads they send, apart from their
// markup so the rules can be tested as plain functions.
import type { Channel, Evidence, ReviewExit } from "../api";

export const MAX_TEXT = 1000;

export type ExitKind = ReviewExit["kind"];

export const EXITS: readonly { kind: ExitKind; label: string; explanation: string }[] = [
  {
    kind: "send_to_customer",
    label: "Müşteriye gönder",
    explanation: "İş Müşteri Onayı'na geçer ve müşteriye onay bildirimi gider.",
  },
  {
    kind: "customer_already_approved",
    label: "Müşteri zaten onayladı",
    explanation: "Müşterinin başka bir kanaldan verdiği onay, kanalı ve notuyla işlenir; iş Onaylandı'ya geçer.",
  },
  {
    kind: "approve_without_asking",
    label: "Müşteriye sormadan onayla",
    explanation: "İş müşteriye sorulmadan Onaylandı'ya geçer; nedeni kayda geçer, müşteriye bildirim gitmez.",
  },
];

export const CHANNELS: readonly { value: Channel; label: string }[] = [
  { value: "whatsapp", label: "WhatsApp" },
  { value: "phone", label: "Telefon" },
  { value: "email", label: "E-posta" },
  { value: "in_person", label: "Yüz yüze" },
];

export const SKIP_REASONS: readonly { value: string; label: string }[] = [
  { value: "customer_waived", label: "Müşteri bu iş için onay istemiyor" },
  { value: "agency_account", label: "Ajansın kendi hesabı" },
  { value: "other", label: "Başka bir neden" },
];

export const QUALITY_SCORES: readonly { value: number; label: string }[] = [
  { value: 1, label: "Yeniden yapılmalı" },
  { value: 2, label: "Belirgin düzeltme gerekti" },
  { value: 3, label: "Küçük düzeltmelerle geçti" },
  { value: 4, label: "Düzeltmesiz, standart iş" },
  { value: 5, label: "Örnek iş — referans olur" },
];

export type TextProblem = "empty" | "too_long" | null;

/** A free-text field: trimmed, not empty, at most 1000 characters. */
export function textProblem(value: string): TextProblem {
  const trimmed = value.trim();
  if (trimmed === "") return "empty";
  // Characters as the user counts them, not UTF-16 units.
  return [...trimmed].length > MAX_TEXT ? "too_long" : null;
}
export const isValidText = (value: string) => textProblem(value) === null;

export const TOO_LONG_TEXT = `En fazla ${MAX_TEXT} karakter olabilir.`;

// ---- Decision ("İç Onay") ----

export interface DecisionContext {
  /** The task belongs to a project. */
  hasProject: boolean;
  /** The project is the agency's own. */
  projectIsHouse: boolean;
  versionId: string | null;
}

/** No customer to ask: no project, or the agency's own project. */
export const hasCustomer = (c: Pick<DecisionContext, "hasProject" | "projectIsHouse">) => c.hasProject && !c.projectIsHouse;

export const offeredExits = (c: DecisionContext) => (hasCustomer(c) ? EXITS : EXITS.filter((e) => e.kind === "approve_without_asking"));

export interface DecisionForm {
  exit: ExitKind;
  qualityScore: number | null;
  channel: Channel | "";
  answer: string;
  reason: string;
  note: string;
}

export function initialDecision(c: DecisionContext): DecisionForm {
  return {
    exit: offeredExits(c)[0]!.kind,
    qualityScore: null,
    channel: "",
    answer: "",
    reason: c.hasProject && c.projectIsHouse ? "agency_account" : "",
    note: "",
  };
}

/** The note is required for "other" only, and never longer than the limit. */
function noteOk(form: DecisionForm): boolean {
  if (form.reason === "other") return isValidText(form.note);
  return textProblem(form.note) !== "too_long";
}

export function decisionReady(form: DecisionForm, c: DecisionContext): boolean {
  if (!c.versionId || form.qualityScore === null) return false;
  if (!offeredExits(c).some((e) => e.kind === form.exit)) return false;
  if (form.exit === "customer_already_approved") return form.channel !== "" && isValidText(form.answer);
  if (form.exit === "approve_without_asking") return form.reason !== "" && noteOk(form);
  return true;
}

export function decisionExit(form: DecisionForm): ReviewExit {
  if (form.exit === "send_to_customer") return { kind: "send_to_customer" };
  if (form.exit === "customer_already_approved") {
    return { kind: "customer_already_approved", evidence: { channel: form.channel as Channel, note: form.answer.trim() } };
  }
  const note = form.note.trim();
  return note ? { kind: "approve_without_asking", reason: form.reason, note } : { kind: "approve_without_asking", reason: form.reason };
}

export const DECISION_SUCCESS: Record<ExitKind, string> = {
  send_to_customer: "Müşteriye gönderildi",
  customer_already_approved: "Müşteri onayı işlendi",
  approve_without_asking: "Müşteriye sormadan onaylandı",
};

// ---- Relayed customer answers and revisions ----

export interface EvidenceForm {
  channel: Channel | "";
  note: string;
}

export const evidenceReady = (f: EvidenceForm) => f.channel !== "" && isValidText(f.note);
export const evidenceOf = (f: EvidenceForm): Evidence => ({ channel: f.channel as Channel, note: f.note.trim() });

export type RevisionSource = "staff" | "customer";

/** Who may be named as asking for the revision, staff first. */
export function revisionSources(abilities: { staffRevision: boolean; relayRevision: boolean }): RevisionSource[] {
  const sources: RevisionSource[] = [];
  if (abilities.staffRevision) sources.push("staff");
  if (abilities.relayRevision) sources.push("customer");
  return sources;
}

export interface RevisionForm {
  source: RevisionSource;
  staffNote: string;
  evidence: EvidenceForm;
}

export const revisionReady = (f: RevisionForm) => (f.source === "staff" ? isValidText(f.staffNote) : evidenceReady(f.evidence));
