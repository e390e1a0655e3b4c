import { describe, expect, it } from "vitest";
import {
  decisionExit,
  decisionReady,
  evidenceReady,
  initialDecision,
  offeredExits,
  revisionReady,
  revisionSources,
  textProblem,
  type DecisionContext,
  type DecisionForm,
} from "./dialogs";

const CLIENT: DecisionContext = { hasProject: true, projectIsHouse: false, versionId: "v1" };
const HOUSE: DecisionContext = { hasProject: true, projectIsHouse: true, versionId: "v1" };
const NO_PROJECT: DecisionContext = { hasProject: false, projectIsHouse: false, versionId: "v1" };

describe("free-text fields", () => {
  it.each([
    ["", "empty"],
    ["   \n\t ", "empty"],
    ["ok", null],
    ["  padded  ", null],
    ["a".repeat(1000), null],
    [`  ${"a".repeat(1000)}  `, null], // the limit counts the trimmed text
    ["a".repeat(1001), "too_long"],
    ["ğ".repeat(1000), null],
    ["😀".repeat(1000), null], // characters, not UTF-16 units
    ["😀".repeat(1001), "too_long"],
  ])("%j → %s", (value, problem) => {
    expect(textProblem(value)).toBe(problem);
  });
});

describe("decision dialog", () => {
  it("offers every exit for a customer's project and only approval without asking otherwise", () => {
    expect(offeredExits(CLIENT).map((e) => e.kind)).toEqual(["send_to_customer", "customer_already_approved", "approve_without_asking"]);
    expect(offeredExits(HOUSE).map((e) => e.kind)).toEqual(["approve_without_asking"]);
    expect(offeredExits(NO_PROJECT).map((e) => e.kind)).toEqual(["approve_without_asking"]);
  });

  it("preselects the first exit, and the agency's own account as the reason for a house project", () => {
    expect(initialDecision(CLIENT)).toMatchObject({ exit: "send_to_customer", reason: "", qualityScore: null });
    expect(initialDecision(HOUSE)).toMatchObject({ exit: "approve_without_asking", reason: "agency_account" });
    expect(initialDecision(NO_PROJECT)).toMatchObject({ exit: "approve_without_asking", reason: "" });
  });

  const form = (c: DecisionContext, over: Partial<DecisionForm>): DecisionForm => ({ ...initialDecision(c), qualityScore: 4, ...over });
  type Row = [name: string, c: DecisionContext, f: DecisionForm, ready: boolean];
  const rows: Row[] = [
    ["send to customer with a score", CLIENT, form(CLIENT, {}), true],
    ["no score", CLIENT, form(CLIENT, { qualityScore: null }), false],
    ["no version", { ...CLIENT, versionId: null }, form(CLIENT, {}), false],
    ["send to customer on a house project", HOUSE, form(HOUSE, { exit: "send_to_customer" }), false],
    ["already approved without channel", CLIENT, form(CLIENT, { exit: "customer_already_approved", answer: "Telefonda onayladı" }), false],
    ["already approved without answer", CLIENT, form(CLIENT, { exit: "customer_already_approved", channel: "phone", answer: "  " }), false],
    ["already approved, answer too long", CLIENT, form(CLIENT, { exit: "customer_already_approved", channel: "phone", answer: "x".repeat(1001) }), false],
    ["already approved, complete", CLIENT, form(CLIENT, { exit: "customer_already_approved", channel: "phone", answer: "Tamam dedi" }), true],
    ["house project as preselected", HOUSE, form(HOUSE, {}), true],
    ["no project without a reason", NO_PROJECT, form(NO_PROJECT, {}), false],
    ["no project, waived", NO_PROJECT, form(NO_PROJECT, { reason: "customer_waived" }), true],
    ["other reason without a note", NO_PROJECT, form(NO_PROJECT, { reason: "other" }), false],
    ["other reason with a blank note", NO_PROJECT, form(NO_PROJECT, { reason: "other", note: "   " }), false],
    ["other reason with a note", NO_PROJECT, form(NO_PROJECT, { reason: "other", note: "Ön onaylı kampanya" }), true],
    ["optional note too long", NO_PROJECT, form(NO_PROJECT, { reason: "customer_waived", note: "x".repeat(1001) }), false],
  ];
  it.each(rows)("ready: %s", (_name, c, f, ready) => {
    expect(decisionReady(f, c)).toBe(ready);
  });

  it("sends each exit in its exact shape", () => {
    expect(decisionExit(form(CLIENT, { channel: "phone", answer: " x " }))).toStrictEqual({ kind: "send_to_customer" });
    expect(decisionExit(form(CLIENT, { exit: "customer_already_approved", channel: "whatsapp", answer: "  Onaylıyoruz  " }))).toStrictEqual({
      kind: "customer_already_approved",
      evidence: { channel: "whatsapp", note: "Onaylıyoruz" },
    });
    expect(decisionExit(form(HOUSE, { note: "   " }))).toStrictEqual({ kind: "approve_without_asking", reason: "agency_account" });
    expect(decisionExit(form(NO_PROJECT, { reason: "other", note: " Kampanya " }))).toStrictEqual({
      kind: "approve_without_asking",
      reason: "other",
      note: "Kampanya",
    });
  });
});

describe("relay and revision dialogs", () => {
  it.each([
    [{ channel: "", note: "Onay" }, false],
    [{ channel: "email", note: " " }, false],
    [{ channel: "email", note: "x".repeat(1001) }, false],
    [{ channel: "email", note: "Onay verdi" }, true],
  ] as const)("evidence %j ready: %s", (f, ready) => {
    expect(evidenceReady(f)).toBe(ready);
  });

  it("names staff first and offers only the abilities the caller has", () => {
    expect(revisionSources({ staffRevision: true, relayRevision: true })).toEqual(["staff", "customer"]);
    expect(revisionSources({ staffRevision: false, relayRevision: true })).toEqual(["customer"]);
    expect(revisionSources({ staffRevision: true, relayRevision: false })).toEqual(["staff"]);
  });

  it("checks the field of the chosen source only", () => {
    const base = { staffNote: "", evidence: { channel: "", note: "" } } as const;
    expect(revisionReady({ ...base, source: "staff" })).toBe(false);
    expect(revisionReady({ ...base, source: "staff", staffNote: "Logo büyüsün" })).toBe(true);
    expect(revisionReady({ ...base, source: "customer", staffNote: "Logo büyüsün" })).toBe(false);
    expect(revisionReady({ ...base, source: "customer", evidence: { channel: "phone", note: "Renk değişsin" } })).toBe(true);
  });
});
