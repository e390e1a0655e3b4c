// Which workflow actions the task detail offers, over the workflow rules shared with the platform
// stand-in (the stand-in refuses by the same rules). Pure functions over plain values, tested as tables.
import { AD_PLAN, deciderCheck, isAssigneeCaller, reviewAbilities, transitionCheck, type RuleInput } from "@contract/task-rules";

export * from "@contract/task-rules";

/** Why an approver sees no decision on a task in internal review: it is their own work. */
export function ownReviewNote(t: RuleInput): string | null {
  if (t.taskType === AD_PLAN || t.status !== "internal_review" || !t.canApprove) return null;
  const verdict = deciderCheck(t);
  return !verdict.allowed && verdict.reason === "self_decision" ? "Kendi işinizi onaylayamazsınız" : null;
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
