import { describe, expect, it } from "vitest";
import {
  ABILITY_NAMES,
  abilityCases,
  approverOf,
  DESIGNER,
  task,
  transitionCases,
} from "@contract/task-rules.cases";
import { actionBar, reviewAbilities, transitionCheck, deciderCheck, type RuleInput } from "./actions";

// The workflow cases are shared with the platform stand-in's tests (contract/task-rules.cases.ts).
describe("transition check and review abilities", () => {
  it.each(transitionCases)("%s", (_name, input, target, railClosed, expected) => {
    const verdict = transitionCheck(input, target, railClosed);
    expect(verdict.allowed ? "yes" : verdict.reason).toBe(expected);
  });

  it("every refusal reason is exercised", () => {
    const reasons = new Set([...transitionCases.map((r) => r[4]), ...abilityCases.map((r) => r[2])]);
    for (const r of ["internal_breakdown", "self_retraction", "not_assignee", "approval_required", "self_approval", "decision_skipped", "self_closure", "self_decision"]) {
      expect(reasons).toContain(r);
    }
  });

  it.each(abilityCases)("abilities: %s", (_name, input, decider, expected) => {
    const d = deciderCheck(input);
    expect(d.allowed ? "yes" : d.reason).toBe(decider);
    const a = reviewAbilities(input);
    const on = ABILITY_NAMES.filter((k) => a[k]).join(" ");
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
