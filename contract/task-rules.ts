// The task workflow rules, once for both ends: the client uses them to decide which actions it
// offers, the platform stand-in to refuse what the client would never offer. A wrong answer here
// lets someone approve their own work or hides a button an approver needs. Pure functions over
// plain values, tested as one table of cases (task-rules.cases.ts) on both sides.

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

/** The caller is the task's assignee; a caller not (yet) known is nobody's. */
export const isAssigneeCaller = (t: RuleInput) => !!t.assignedTo && t.callerId !== null && t.assignedTo === t.callerId;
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
