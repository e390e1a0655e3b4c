import { fail } from "../codec.ts";
import { id, object, optStr, str } from "../input.ts";
import type { Ctx, Registry } from "../rpc.ts";
import { newId } from "../state.ts";
import { OFFERED_MODELS } from "../seed/aiChat.ts";
import type { Conversation } from "../types.ts";

export const NEW_TITLE = "Yeni sohbet";

const summary = (c: Conversation) => ({
  id: c.id, title: c.title, model: c.model, createdAt: c.createdAt, updatedAt: c.updatedAt, messageCount: c.messages.length,
  lastMessagePreview: c.messages[c.messages.length - 1]?.content.slice(0, 120) ?? null,
});

export function findConversation(ctx: Pick<Ctx, "state">, userId: string, conversationId: string): Conversation {
  const c = ctx.state.conversations.find((x) => x.id === conversationId && x.userId === userId);
  if (!c) throw fail("NOT_FOUND", "Konuşma bulunamadı");
  return c;
}

function model(o: Record<string, unknown>) {
  const m = str(o, "model", { max: 100 });
  if (!OFFERED_MODELS.includes(m)) throw fail("BAD_REQUEST", `Bilinmeyen model: ${m}`, { field: "model" });
  return m;
}

export const procedures: Registry = {
  "aiChat.listConversations": {
    handler: (_i, { state, user }) => ({
      items: state.conversations
        .filter((c) => c.userId === user.id)
        .sort((a, b) => b.updatedAt.getTime() - a.updatedAt.getTime())
        .map(summary),
    }),
  },

  "aiChat.getConversation": {
    handler: (input, ctx) => {
      const c = findConversation(ctx, ctx.user.id, id(object(input), "id"));
      return { ...summary(c), messages: c.messages };
    },
  },

  "aiChat.createConversation": {
    mutates: true,
    handler: (input, { state, user, now }) => {
      const o = object(input);
      const title = optStr(o, "title", { max: 200 })?.trim() || NEW_TITLE;
      const c: Conversation = { id: newId(state, "ai"), userId: user.id, title, model: model(o), messages: [], createdAt: now, updatedAt: now };
      state.conversations.push(c);
      return { ...summary(c), messages: [] };
    },
  },

  "aiChat.updateConversation": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const c = findConversation(ctx, ctx.user.id, id(o, "id"));
      if (o.title !== undefined) c.title = str(o, "title", { max: 200 }).trim();
      if (o.model !== undefined) c.model = model(o);
      c.updatedAt = ctx.now;
      return summary(c);
    },
  },

  "aiChat.removeConversation": {
    mutates: true,
    handler: (input, ctx) => {
      const c = findConversation(ctx, ctx.user.id, id(object(input), "id"));
      ctx.state.conversations = ctx.state.conversations.filter((x) => x !== c);
      return { success: true, id: c.id };
    },
  },
};
