// Which workflow actions the task detail offers. The platform enforces its own rules; these
// decide what we show, so a wrong answer here lets someone approve their own work or hides a
// button an approver needs. Pure functions over plain values, tested as tables.

export const PRODUCTION_TYPES: readonly string[] = ["shoot", "field_work"];
export const PRODUCTION_TRACK: readonly string[] = ["planned", "shooting", "wrapped", "transferred", "done"];
export const CREATIVE_TRACK: readonly string[] = ["todo", "in_progress", "internal_review", "client_review", "approved", "done"];
export const REVIEW_STATUSES: readonly string[] = ["internal_review", "client_review", "approved"];
export const APPROVAL_STATUSES: readonly string[] = ["client_review", "approved", "done"];
export const CREATIVE_TYPES: readonly string[] = ["video_production", "design", "social_content", "copywriting", "influencer_content"];
export const AD_PLAN = "ad_plan";

export type RefusalReason =
  | "internal_breakdown"
  | "self_retraction"
  | "not_assignee"
  | "approval_required"
  | "self_approval"
  | "decision_skipped"
  | "self_closure"
  | "self_decision";

export type Verdict = { allowed: true } | { allowed: false; reason: RefusalReason };

const YES: Verdict = { allowed: true };
const no = (reason: RefusalReason): Verdict => ({ allowed: false, reason });

/** What the rules know of a task and of the person looking at it. */
export interface RuleInput {
  taskType: string;
  /** Current status; null or undefined when the platform sent none. */
  status?: string | null;
  assignedTo?: string | null;
  currentVersionSubmittedBy?: string | null;
  parentTaskType?: string | null;
  callerId: string | null;
  canApprove: boolean;
}

export const isProductionType = (taskType: string) => PRODUCTION_TYPES.includes(taskType);
export const trackOf = (taskType: string): readonly string[] => (isProductionType(taskType) ? PRODUCTION_TRACK : CREATIVE_TRACK);

/** A sub-task of a creative or general task: it is a piece of internal breakdown, never reviewed on its own. */
export const isInternalSubtask = (t: Pick<RuleInput, "parentTaskType">): boolean =>
  !!t.parentTaskType && !isProductionType(t.parentTaskType);

const isAssigneeCaller = (t: RuleInput) => !!t.assignedTo && t.callerId !== null && t.assignedTo === t.callerId;
const isSubmitterCaller = (t: RuleInput) =>
  !!t.currentVersionSubmittedBy && t.callerId !== null && t.currentVersionSubmittedBy === t.callerId;

/** May the caller move this task to `target`? The first rule that refuses names the reason. */
export function transitionCheck(t: RuleInput, target: string, railClosed: boolean): Verdict {
  const assignee = isAssigneeCaller(t);
  const subtask = isInternalSubtask(t);
  if (REVIEW_STATUSES.includes(target) && subtask) return no("internal_breakdown");

  if (assignee && t.status && !isProductionType(t.taskType) && t.taskType !== AD_PLAN && t.status === "client_review") {
    const track = trackOf(t.taskType);
    const at = track.indexOf(target);
    if (at >= 0 && at < track.indexOf("client_review")) return no("self_retraction");
  }

  if (target === "internal_review") return assignee || t.canApprove ? YES : no("not_assignee");

  if (APPROVAL_STATUSES.includes(target)) {
    if (!t.canApprove) return no("approval_required");
    if (assignee && (target === "client_review" || (target === "approved" && t.taskType === AD_PLAN))) return no("self_approval");
    const creative = CREATIVE_TYPES.includes(t.taskType) && !subtask;
    if (target === "done" && railClosed && creative && t.status !== "approved" && t.status !== "done") {
      return no("decision_skipped");
    }
    if (target === "done" && creative && (assignee || isSubmitterCaller(t))) return no("self_closure");
    return YES;
  }
  return YES;
}

/** May the caller decide this task's review? */
export function deciderCheck(t: RuleInput): Verdict {
  if (!t.canApprove) return no("approval_required");
  if (isAssigneeCaller(t) || isSubmitterCaller(t)) return no("self_decision");
  return YES;
}

/** Why an approver sees no decision on a task in internal review: it is their own work. */
export function ownReviewNote(t: RuleInput): string | null {
  if (t.taskType === AD_PLAN || t.status !== "internal_review" || !t.canApprove) return null;
  const verdict = deciderCheck(t);
  return !verdict.allowed && verdict.reason === "self_decision" ? "Kendi işinizi onaylayamazsınız" : null;
}

export interface ReviewAbilities {
  /** Decide an internal review. */
  decide: boolean;
  /** Send the work back on the team's behalf. */
  staffRevision: boolean;
  /** Record the customer's approval that came by another channel. */
  relayApproval: boolean;
  /** Record the customer's revision request that came by another channel. */
  relayRevision: boolean;
}

const NO_ABILITIES: ReviewAbilities = { decide: false, staffRevision: false, relayApproval: false, relayRevision: false };

export function reviewAbilities(t: RuleInput): ReviewAbilities {
  if (t.taskType === AD_PLAN || (t.status !== "internal_review" && t.status !== "client_review")) return NO_ABILITIES;
  const decider = deciderCheck(t).allowed;
  // Deciding is judged as if the rail were open: the rail only guards skipping the decision.
  const approve = transitionCheck(t, "approved", false).allowed;
  return {
    decide: t.status === "internal_review" && decider && approve,
    staffRevision: decider,
    relayApproval: t.status === "client_review" && approve,
    relayRevision: t.status === "client_review" && t.canApprove,
  };
}

export type ActionId =
  | "start_shoot"
  | "mark_shot"
  | "mark_transferred"
  | "start"
  | "send_to_internal_review"
  | "decide"
  | "relay_approval"
  | "request_revision"
  | "complete";

export type Action =
  | { id: "start_shoot" | "mark_shot" | "mark_transferred" | "start"; label: string; kind: "status"; status: string }
  | { id: "send_to_internal_review" | "complete"; label: string; kind: "call" }
  | { id: "decide" | "relay_approval" | "request_revision"; label: string; kind: "dialog" };

export type ActionBar = { kind: "ad_plan" } | { kind: "buttons"; actions: Action[] };

/** The buttons of the detail, in the order shown. */
export function actionBar(t: RuleInput, railClosed: boolean): ActionBar {
  if (t.taskType === AD_PLAN) return { kind: "ad_plan" };
  const status = t.status;
  if (status === "done" || status === "cancelled" || (!isAssigneeCaller(t) && !t.canApprove)) {
    return { kind: "buttons", actions: [] };
  }
  const abilities = reviewAbilities(t);
  const canFinish = () => transitionCheck(t, "done", railClosed).allowed;
  const actions: Action[] = [];
  if (status === "planned") actions.push({ id: "start_shoot", label: "Çekime Başla", kind: "status", status: "shooting" });
  if (status === "shooting") actions.push({ id: "mark_shot", label: "Çekildi", kind: "status", status: "wrapped" });
  if (status === "wrapped") {
    actions.push({ id: "mark_transferred", label: "Aktarıldı olarak işaretle", kind: "status", status: "transferred" });
  }
  if (status === "transferred" && canFinish()) actions.push({ id: "complete", label: "Tamamla", kind: "call" });
  if (status === "todo") actions.push({ id: "start", label: "Başla", kind: "status", status: "in_progress" });
  if ((status === "todo" || status === "in_progress") && transitionCheck(t, "internal_review", railClosed).allowed) {
    actions.push({ id: "send_to_internal_review", label: "İç Onaya Gönder", kind: "call" });
  }
  if (status === "internal_review" && abilities.decide) actions.push({ id: "decide", label: "Karar Ver", kind: "dialog" });
  if (status === "client_review" && abilities.relayApproval) {
    actions.push({ id: "relay_approval", label: "Müşteri Adına Onayla", kind: "dialog" });
  }
  if (abilities.staffRevision || abilities.relayRevision) {
    actions.push({ id: "request_revision", label: "Düzeltme İste", kind: "dialog" });
  }
  if (status === "approved" && canFinish()) actions.push({ id: "complete", label: "Tamamla", kind: "call" });
  return { kind: "buttons", actions };
}
