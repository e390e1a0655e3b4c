// The platform's own enforcement of the task workflow: the same checks the client uses to offer
// actions, so a request the client would never offer is refused here too.

export const PRODUCTION_TYPES = ["shoot", "field_work"];
export const PRODUCTION_TRACK = ["planned", "shooting", "wrapped", "transferred", "done"];
export const CREATIVE_TRACK = ["todo", "in_progress", "internal_review", "client_review", "approved", "done"];
export const REVIEW_STATUSES = ["internal_review", "client_review", "approved"];
export const APPROVAL_STATUSES = ["client_review", "approved", "done"];
export const CREATIVE_TYPES = ["video_production", "design", "social_content", "copywriting", "influencer_content"];

export const trackOf = (taskType: string) => (PRODUCTION_TYPES.includes(taskType) ? PRODUCTION_TRACK : CREATIVE_TRACK);

export interface RuleTask {
  taskType: string;
  status: string;
  assignedTo: string | null;
  currentVersionSubmittedBy: string | null;
  parentTaskType: string | null;
}

export interface Caller {
  id: string;
  canApprove: boolean;
}

export type Verdict = { ok: true } | { ok: false; reason: string };
const yes: Verdict = { ok: true };
const no = (reason: string): Verdict => ({ ok: false, reason });

export const isInternalSubtask = (t: RuleTask) => !!t.parentTaskType && !PRODUCTION_TYPES.includes(t.parentTaskType);

export function transitionCheck(t: RuleTask, target: string, caller: Caller, railClosed: boolean): Verdict {
  const isAssignee = !!t.assignedTo && t.assignedTo === caller.id;
  const track = trackOf(t.taskType);
  if (REVIEW_STATUSES.includes(target) && isInternalSubtask(t)) return no("internal_breakdown");
  if (
    isAssignee && t.status && !PRODUCTION_TYPES.includes(t.taskType) && t.taskType !== "ad_plan" &&
    t.status === "client_review" && track.indexOf(target) >= 0 && track.indexOf(target) < track.indexOf("client_review")
  ) {
    return no("self_retraction");
  }
  if (target === "internal_review") return isAssignee || caller.canApprove ? yes : no("not_assignee");
  if (APPROVAL_STATUSES.includes(target)) {
    if (!caller.canApprove) return no("approval_required");
    if (isAssignee && (target === "client_review" || (target === "approved" && t.taskType === "ad_plan"))) return no("self_approval");
    const creative = CREATIVE_TYPES.includes(t.taskType) && !isInternalSubtask(t);
    if (target === "done" && railClosed && creative && t.status !== "approved" && t.status !== "done") return no("decision_skipped");
    if (target === "done" && creative && (isAssignee || t.currentVersionSubmittedBy === caller.id)) return no("self_closure");
    return yes;
  }
  return yes;
}

export function deciderCheck(t: RuleTask, caller: Caller): Verdict {
  if (!caller.canApprove) return no("approval_required");
  if (t.assignedTo === caller.id || t.currentVersionSubmittedBy === caller.id) return no("self_decision");
  return yes;
}

export function reviewAbilities(t: RuleTask, caller: Caller) {
  const none = { decide: false, staffRevision: false, relayApproval: false, relayRevision: false };
  if (t.taskType === "ad_plan" || (t.status !== "internal_review" && t.status !== "client_review")) return none;
  const decider = deciderCheck(t, caller).ok;
  const approve = transitionCheck(t, "approved", caller, false).ok;
  return {
    decide: t.status === "internal_review" && decider && approve,
    staffRevision: decider,
    relayApproval: t.status === "client_review" && approve,
    relayRevision: t.status === "client_review" && caller.canApprove,
  };
}

/** Turkish text for a refusal, with the reason code kept in the error's data. */
export const REFUSALS: Record<string, string> = {
  internal_breakdown: "Bir iş kırılımının alt görevi onay sürecine giremez.",
  self_retraction: "Müşteri onayındaki kendi işinizi geri çekemezsiniz.",
  not_assignee: "Bu görevi yalnızca atanan kişi ya da onay yetkilisi iç onaya gönderebilir.",
  approval_required: "Bu işlem için onay yetkisi gerekiyor.",
  self_approval: "Kendi işinizi onaya gönderemez ya da onaylayamazsınız.",
  decision_skipped: "İş, onay kararı verilmeden tamamlanamaz.",
  self_closure: "Kendi teslim ettiğiniz işi tamamlayamazsınız.",
  self_decision: "Kendi işiniz hakkında karar veremezsiniz.",
};
