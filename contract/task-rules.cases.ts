// One table of workflow rule cases, run against the client's use of the rules (Vitest, ui) and the
// platform stand-in's (node:test, platform-sim), so the two ends cannot drift apart.
import type { RuleInput } from "./task-rules";

export const DESIGNER = "u_designer";
export const OTHER_APPROVER = "u_other";

/** A design task assigned to the designer, looked at by the designer without approval rights. */
export const task = (over: Partial<RuleInput> = {}): RuleInput => ({
  taskType: "design",
  status: "todo",
  assignedTo: DESIGNER,
  currentVersionSubmittedBy: null,
  parentTaskType: null,
  callerId: DESIGNER,
  canApprove: false,
  ...over,
});
export const approverOf = (over: Partial<RuleInput> = {}) => task({ callerId: OTHER_APPROVER, canApprove: true, ...over });

/** expected: "yes" or the refusal reason. */
export type TransitionCase = [name: string, input: RuleInput, target: string, railClosed: boolean, expected: string];

export const transitionCases: TransitionCase[] = [
  // internal breakdown: a sub-task of a non-production task never enters review, one of a shoot may
  ["design sub-task to internal review", task({ parentTaskType: "design" }), "internal_review", false, "internal_breakdown"],
  ["design sub-task to client review by an approver", approverOf({ parentTaskType: "design" }), "client_review", false, "internal_breakdown"],
  ["design sub-task to approved", approverOf({ parentTaskType: "general", status: "internal_review" }), "approved", false, "internal_breakdown"],
  ["shoot sub-task to internal review", task({ taskType: "general", parentTaskType: "shoot" }), "internal_review", false, "yes"],
  ["field-work sub-task to approved", approverOf({ taskType: "general", parentTaskType: "field_work" }), "approved", false, "yes"],
  ["design sub-task to done (not a review status)", approverOf({ parentTaskType: "design", status: "in_progress" }), "done", false, "yes"],
  // self retraction: the assignee cannot pull their work back out of client review
  ["assignee copywriting client_review → in_progress", task({ taskType: "copywriting", status: "client_review" }), "in_progress", false, "self_retraction"],
  ["assignee copywriting client_review → todo", task({ taskType: "copywriting", status: "client_review" }), "todo", false, "self_retraction"],
  ["approver copywriting client_review → in_progress", approverOf({ taskType: "copywriting", status: "client_review" }), "in_progress", false, "yes"],
  ["assignee client_review → cancelled (outside the order)", task({ status: "client_review" }), "cancelled", false, "yes"],
  ["assignee ad_plan client_review → in_progress", task({ taskType: "ad_plan", status: "client_review" }), "in_progress", false, "yes"],
  ["assignee in_progress → todo", task({ status: "in_progress" }), "todo", false, "yes"],
  ["assignee, unknown status → todo", task({ status: null }), "todo", false, "yes"],
  // internal review: assignee or approver
  ["assignee to internal review", task(), "internal_review", false, "yes"],
  ["stranger to internal review", task({ callerId: "u_stranger" }), "internal_review", false, "not_assignee"],
  ["unassigned task, caller without rights", task({ assignedTo: null }), "internal_review", false, "not_assignee"],
  ["approver, not assignee, to internal review", approverOf(), "internal_review", false, "yes"],
  // approval statuses
  ["designer to done from approved", task({ status: "approved" }), "done", false, "approval_required"],
  ["designer to client review", task({ status: "internal_review" }), "client_review", false, "approval_required"],
  ["approver-assignee to client review", task({ canApprove: true, status: "internal_review" }), "client_review", false, "self_approval"],
  ["approver-assignee ad_plan to approved", task({ canApprove: true, taskType: "ad_plan" }), "approved", false, "self_approval"],
  ["approver-assignee design to approved", task({ canApprove: true, status: "client_review" }), "approved", false, "yes"],
  ["rail closed, social_content client_review → done", approverOf({ taskType: "social_content", status: "client_review" }), "done", true, "decision_skipped"],
  ["rail closed, social_content approved → done", approverOf({ taskType: "social_content", status: "approved" }), "done", true, "yes"],
  ["rail open, social_content client_review → done", approverOf({ taskType: "social_content", status: "client_review" }), "done", false, "yes"],
  ["rail closed, general in_progress → done", approverOf({ taskType: "general", status: "in_progress" }), "done", true, "yes"],
  ["rail closed, creative sub-task → done", approverOf({ parentTaskType: "design", status: "in_progress" }), "done", true, "yes"],
  ["approver-assignee video_production approved → done", task({ taskType: "video_production", status: "approved", canApprove: true }), "done", false, "self_closure"],
  ["submitter video_production approved → done", approverOf({ taskType: "video_production", status: "approved", currentVersionSubmittedBy: OTHER_APPROVER }), "done", false, "self_closure"],
  ["other approver video_production approved → done", approverOf({ taskType: "video_production", status: "approved", currentVersionSubmittedBy: DESIGNER }), "done", false, "yes"],
  ["approver-assignee shoot transferred → done", task({ taskType: "shoot", status: "transferred", canApprove: true }), "done", false, "yes"],
  ["crew shoot transferred → done", task({ taskType: "shoot", status: "transferred" }), "done", false, "approval_required"],
  // any other target
  ["designer todo → in_progress", task(), "in_progress", false, "yes"],
  ["crew planned → shooting", task({ taskType: "shoot", status: "planned" }), "shooting", false, "yes"],
];

/** abilities: the true ones of decide / staffRevision / relayApproval / relayRevision, in that order. */
export type AbilityCase = [name: string, input: RuleInput, decider: string, abilities: string];

export const abilityCases: AbilityCase[] = [
  ["designer on own internal review", task({ status: "internal_review", currentVersionSubmittedBy: DESIGNER }), "approval_required", ""],
  ["approver who is the assignee", task({ status: "internal_review", canApprove: true }), "self_decision", ""],
  ["approver who submitted the version", approverOf({ status: "internal_review", assignedTo: DESIGNER, currentVersionSubmittedBy: OTHER_APPROVER }), "self_decision", ""],
  ["another approver, internal review", approverOf({ status: "internal_review", currentVersionSubmittedBy: DESIGNER }), "yes", "decide staffRevision"],
  ["another approver, client review", approverOf({ status: "client_review" }), "yes", "staffRevision relayApproval relayRevision"],
  ["approver-assignee, client review", task({ status: "client_review", canApprove: true }), "self_decision", "relayApproval relayRevision"],
  ["designer, client review", task({ status: "client_review" }), "approval_required", ""],
  ["another approver, review of a design sub-task", approverOf({ status: "internal_review", parentTaskType: "design" }), "yes", "staffRevision"],
  ["another approver, client review of a sub-task", approverOf({ status: "client_review", parentTaskType: "design" }), "yes", "staffRevision relayRevision"],
  ["ad_plan in internal review", approverOf({ taskType: "ad_plan", status: "internal_review" }), "yes", ""],
  ["approved task", approverOf({ status: "approved" }), "yes", ""],
  ["in progress task", approverOf({ status: "in_progress" }), "yes", ""],
  // A caller not (yet) known is nobody's assignee or submitter, also where those are unset.
  ["unknown caller, unassigned review without a submitter", approverOf({ status: "internal_review", callerId: null, assignedTo: null }), "yes", "decide staffRevision"],
];

export const ABILITY_NAMES = ["decide", "staffRevision", "relayApproval", "relayRevision"] as const;
