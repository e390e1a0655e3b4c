import { describe, expect, it } from "vitest";
import { actionBar, reviewAbilities, transitionCheck, deciderCheck, type RuleInput } from "./actions";

const DESIGNER = "u_designer";
const OTHER_APPROVER = "u_other";

/** A design task assigned to the designer, looked at by the designer without approval rights. */
const task = (over: Partial<RuleInput> = {}): RuleInput => ({
  taskType: "design",
  status: "todo",
  assignedTo: DESIGNER,
  currentVersionSubmittedBy: null,
  parentTaskType: null,
  callerId: DESIGNER,
  canApprove: false,
  ...over,
});
const approverOf = (over: Partial<RuleInput> = {}) => task({ callerId: OTHER_APPROVER, canApprove: true, ...over });

describe("transition check and review abilities", () => {
  type Row = [name: string, input: RuleInput, target: string, railClosed: boolean, expected: string];
  // expected: "yes" or the refusal reason.
  const rows: Row[] = [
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

  it.each(rows)("%s", (_name, input, target, railClosed, expected) => {
    const verdict = transitionCheck(input, target, railClosed);
    expect(verdict.allowed ? "yes" : verdict.reason).toBe(expected);
  });

  it("every refusal reason is exercised", () => {
    const reasons = new Set(rows.map((r) => r[4]));
    for (const r of ["internal_breakdown", "self_retraction", "not_assignee", "approval_required", "self_approval", "decision_skipped", "self_closure"]) {
      expect(reasons).toContain(r);
    }
  });

  type AbilityRow = [name: string, input: RuleInput, decider: string, abilities: string];
  // abilities: the true ones of decide / staffRevision / relayApproval / relayRevision, in that order
  const abilityRows: AbilityRow[] = [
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

  it.each(abilityRows)("abilities: %s", (_name, input, decider, expected) => {
    const d = deciderCheck(input);
    expect(d.allowed ? "yes" : d.reason).toBe(decider);
    const a = reviewAbilities(input);
    const on = (["decide", "staffRevision", "relayApproval", "relayRevision"] as const).filter((k) => a[k]).join(" ");
    expect(on).toBe(expected);
  });

  it("review abilities ignore a closed rail", () => {
    // The rail is about completing without a decision; it must not take deciding away.
    const t = approverOf({ taskType: "social_content", status: "internal_review" });
    expect(reviewAbilities(t).decide).toBe(true);
  });
});

describe("action bar by role, status and type", () => {
  const labels = (input: RuleInput, railClosed = false) => {
    const bar = actionBar(input, railClosed);
    return bar.kind === "ad_plan" ? "AD_PLAN" : bar.actions.map((a) => a.label).join(" | ");
  };
  type Row = [name: string, input: RuleInput, railClosed: boolean, expected: string];
  const designer = (status: string, over: Partial<RuleInput> = {}) => task({ status, ...over });
  const approver = (status: string, over: Partial<RuleInput> = {}) => approverOf({ status, currentVersionSubmittedBy: DESIGNER, ...over });
  const crew = (status: string) => task({ taskType: "shoot", status, assignedTo: "u_crew", callerId: "u_crew" });
  const rows: Row[] = [
    // designer: assignee without approval rights
    ["designer todo", designer("todo"), false, "Başla | İç Onaya Gönder"],
    ["designer in_progress", designer("in_progress"), false, "İç Onaya Gönder"],
    ["designer internal_review", designer("internal_review"), false, ""],
    ["designer client_review", designer("client_review"), false, ""],
    ["designer approved", designer("approved"), false, ""],
    ["designer done", designer("done"), false, ""],
    ["designer sub-task of a design task in_progress", designer("in_progress", { parentTaskType: "design" }), false, ""],
    // approver who is not the assignee
    ["approver todo", approver("todo"), false, "Başla | İç Onaya Gönder"],
    ["approver internal_review", approver("internal_review"), false, "Karar Ver | Düzeltme İste"],
    ["approver client_review", approver("client_review"), false, "Müşteri Adına Onayla | Düzeltme İste"],
    ["approver approved", approver("approved"), false, "Tamamla"],
    ["approver approved video_production", approver("approved", { taskType: "video_production" }), false, "Tamamla"],
    ["approver client_review, rail closed", approver("client_review", { taskType: "social_content" }), true, "Müşteri Adına Onayla | Düzeltme İste"],
    ["approver cancelled", approver("cancelled"), false, ""],
    ["approver done", approver("done"), false, ""],
    // approver who is the assignee
    ["approver-assignee internal_review", task({ status: "internal_review", canApprove: true }), false, ""],
    ["approver-assignee client_review", task({ status: "client_review", canApprove: true }), false, "Müşteri Adına Onayla | Düzeltme İste"],
    ["approver-assignee video_production approved", task({ taskType: "video_production", status: "approved", canApprove: true }), false, ""],
    ["approver-assignee general approved", task({ taskType: "general", status: "approved", canApprove: true }), false, "Tamamla"],
    // neither assignee nor approver
    ["stranger todo", task({ callerId: "u_stranger" }), false, ""],
    // an unknown caller is not the assignee of an unassigned task
    ["unknown caller, unassigned todo", task({ callerId: null, assignedTo: null }), false, ""],
    // production track
    ["crew planned", crew("planned"), false, "Çekime Başla"],
    ["crew shooting", crew("shooting"), false, "Çekildi"],
    ["crew wrapped", crew("wrapped"), false, "Aktarıldı olarak işaretle"],
    ["crew transferred", crew("transferred"), false, ""],
    ["approver transferred shoot", approverOf({ taskType: "shoot", status: "transferred", assignedTo: "u_crew" }), false, "Tamamla"],
    ["approver field_work shooting", approverOf({ taskType: "field_work", status: "shooting", assignedTo: "u_crew" }), false, "Çekildi"],
    // ad plan: only the web panel
    ["ad_plan for anyone", task({ taskType: "ad_plan", status: "in_progress", callerId: "u_stranger" }), false, "AD_PLAN"],
    ["ad_plan done", approverOf({ taskType: "ad_plan", status: "done" }), false, "AD_PLAN"],
  ];
  it.each(rows)("%s", (_name, input, railClosed, expected) => {
    expect(labels(input, railClosed)).toBe(expected);
  });

  // The detail screen dispatches on these ids.
  it.each<[string, RuleInput, string]>([
    ["designer todo", designer("todo"), "start send_to_internal_review"],
    ["approver internal_review", approver("internal_review"), "decide request_revision"],
    ["approver client_review", approver("client_review"), "relay_approval request_revision"],
    ["approver approved", approver("approved"), "complete"],
    ["approver transferred shoot", approverOf({ taskType: "shoot", status: "transferred", assignedTo: "u_crew" }), "complete"],
  ])("action ids: %s", (_name, input, ids) => {
    const bar = actionBar(input, false);
    expect(bar.kind === "buttons" ? bar.actions.map((a) => a.id).join(" ") : "").toBe(ids);
  });

  it("status buttons carry the status they move to", () => {
    const targets = ["planned", "shooting", "wrapped"].map((s) => {
      const bar = actionBar(crew(s), false);
      const a = bar.kind === "buttons" ? bar.actions[0] : undefined;
      return a?.kind === "status" ? a.status : null;
    });
    expect(targets).toEqual(["shooting", "wrapped", "transferred"]);
  });
});
