// Titles, search and the read marks of local briefings. A briefing counts as read while the
// modification time stored for it under "briefings:seen" is its current one, so a briefing
// rewritten later becomes unread again.
import { capitalizeWords } from "@/lib/format/vocabulary";
import type { Briefing } from "@/lib/desktop/types";

export const SEEN_STORAGE_KEY = "briefings:seen";

export const KIND_LABELS: Record<string, string> = {
  finance: "Sabah Finans Brifingi",
  team: "Akşam Ekip Brifingi",
  sentry: "Sentry Sabah Raporu",
  feedback: "Feedback Digest",
  weekly: "Haftalık Özet",
  "customer-reports": "Aylık Müşteri Raporu",
  harness: "Harness Bakım Taraması",
  "kb-freshness": "Bilgi Bankası Tazelik Raporu",
};

export const kindLabel = (kind: string): string =>
  Object.prototype.hasOwnProperty.call(KIND_LABELS, kind) ? KIND_LABELS[kind]! : capitalizeWords(kind);

/** "{kind label} — {label}" when the briefing has a label. */
export const briefingTitle = (b: Pick<Briefing, "kind" | "label">): string =>
  b.label ? `${kindLabel(b.kind)} — ${b.label}` : kindLabel(b.kind);

export type SeenMap = Record<string, number>;

/** The stored marks; anything unreadable counts as nothing seen. */
export function readSeen(storage: Pick<Storage, "getItem"> = window.localStorage): SeenMap {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(SEEN_STORAGE_KEY) ?? "{}");
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === "number")) as SeenMap;
  } catch {
    return {};
  }
}

export function markSeen(b: Pick<Briefing, "id" | "modified_ms">, storage: Pick<Storage, "getItem" | "setItem"> = window.localStorage): SeenMap {
  const seen = readSeen(storage);
  if (seen[b.id] === b.modified_ms) return seen;
  const next = { ...seen, [b.id]: b.modified_ms };
  try {
    storage.setItem(SEEN_STORAGE_KEY, JSON.stringify(next));
  } catch {
    // Storage full or unavailable: the mark holds for this run only.
  }
  return next;
}

export const isUnread = (b: Pick<Briefing, "id" | "modified_ms">, seen: SeenMap): boolean => seen[b.id] !== b.modified_ms;

const fold = (s: string) => s.toLocaleLowerCase("tr-TR");

/** Matches the label, the date and the kind (its name or its Turkish title). */
export function filterBriefings(list: readonly Briefing[], query: string): Briefing[] {
  const q = fold(query.trim());
  if (!q) return [...list];
  return list.filter((b) => [b.label, b.date, b.kind, kindLabel(b.kind)].some((field) => fold(field).includes(q)));
}
