import { object, oneOf, optStr, str } from "../input.ts";
import type { Registry } from "../rpc.ts";
import { newId } from "../state.ts";

const CATEGORIES = ["bug", "feature_request", "question", "not_working"] as const;
const PRIORITIES = ["low", "medium", "high", "urgent"] as const;

// A stand-in for the platform's text analysis: keyword rules, enough to fill the confirm step.
function analyse(text: string) {
  const t = text.toLocaleLowerCase("tr");
  const category = /çalışmıyor|açılmıyor|donuyor|çöküyor/.test(t)
    ? "not_working"
    : /hata|yanlış|bozuk/.test(t)
      ? "bug"
      : /\?|nasıl|neden/.test(t)
        ? "question"
        : "feature_request";
  const priority = /acil|hemen|kritik/.test(t) ? "high" : category === "not_working" ? "high" : "medium";
  const firstLine = text.trim().split(/\n|[.!?]/)[0]!.trim();
  const title = firstLine.length > 60 ? `${firstLine.slice(0, 57)}...` : firstLine || "Geri bildirim";
  return { title, description: text.trim(), category, priority, original_text: text };
}

function client(o: Record<string, unknown>) {
  return {
    os: optStr(o, "os", { max: 200 }) ?? null,
    browser: optStr(o, "browser", { max: 300 }) ?? null,
    screen_resolution: optStr(o, "screen_resolution", { max: 50 }) ?? null,
    client_context: typeof o.client_context === "object" && o.client_context !== null ? o.client_context : null,
  };
}

export const procedures: Registry = {
  "feedback.analyze": {
    handler: (input) => {
      const o = object(input);
      const text = str(o, "text", { max: 5000 });
      client(o);
      return analyse(text);
    },
  },

  "feedback.submit": {
    mutates: true,
    handler: (input, { state, user, now }) => {
      const o = object(input);
      const entry = {
        id: newId(state, "fb"),
        userId: user.id,
        title: str(o, "title", { max: 200 }),
        description: str(o, "description", { max: 10000 }),
        category: oneOf(o, "category", CATEGORIES),
        priority: oneOf(o, "priority", PRIORITIES),
        original_text: str(o, "original_text", { max: 5000, allowEmpty: true }),
        submitter_name: optStr(o, "submitter_name", { max: 200 }) ?? null,
        submitter_email: optStr(o, "submitter_email", { max: 200 }) ?? null,
        client: client(o),
        createdAt: now,
      };
      state.feedback.push(entry);
      return { success: true, id: entry.id };
    },
  },
};
