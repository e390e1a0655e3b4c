import { fail } from "../codec.ts";
import { id, object, str } from "../input.ts";
import type { Registry } from "../rpc.ts";
import { newId } from "../state.ts";
import type { WaConversation, WaMessage } from "../types.ts";

// The customer-service window of WhatsApp: free-text replies only within 24 hours of the
// customer's last message.
const WINDOW_MS = 24 * 3600 * 1000;

const lastInbound = (c: WaConversation) =>
  c.messages.filter((m) => m.direction === "inbound").reduce<Date | null>((t, m) => (!t || m.createdAt > t ? m.createdAt : t), null);

const preview = (m: WaMessage | undefined) =>
  !m ? null : m.body ?? (m.type === "template" ? `Şablon: ${m.templateName ?? ""}` : "Medya");

function summary(c: WaConversation) {
  const last = c.messages[c.messages.length - 1];
  return {
    id: c.id,
    customerName: c.customerName,
    phone: c.phone,
    unreadCount: c.unreadCount,
    lastMessage: preview(last),
    lastMessageAt: last?.createdAt ?? null,
    lastMessageDirection: last?.direction ?? null,
    lastCustomerMessageAt: lastInbound(c),
  };
}

export const procedures: Registry = {
  "whatsapp.listConversations": {
    handler: (_i, { state }) => {
      const items = state.whatsapp
        .map(summary)
        .sort((a, b) => (b.lastMessageAt?.getTime() ?? 0) - (a.lastMessageAt?.getTime() ?? 0));
      return { items, total: items.length };
    },
  },

  "whatsapp.getConversationMessages": {
    mutates: true,
    handler: (input, { state }) => {
      const c = state.whatsapp.find((x) => x.id === id(object(input), "conversationId"));
      if (!c) throw fail("NOT_FOUND", "Konuşma bulunamadı");
      c.unreadCount = 0;
      return { conversation: summary(c), items: c.messages.map((m) => ({ ...m, conversationId: c.id })) };
    },
  },

  "whatsapp.sendReply": {
    mutates: true,
    handler: (input, { state, user, now }) => {
      const o = object(input);
      const c = state.whatsapp.find((x) => x.id === id(o, "conversationId"));
      if (!c) throw fail("NOT_FOUND", "Konuşma bulunamadı");
      const text = str(o, "message", { max: 4096 }).trim();
      const last = lastInbound(c);
      if (!last || now.getTime() - last.getTime() >= WINDOW_MS) {
        throw fail("PRECONDITION_FAILED", "24 saat session penceresi kapandı");
      }
      const m: WaMessage = {
        id: newId(state, "wam"), direction: "outbound", type: "text", body: text, templateName: null, mediaUrl: null,
        status: "sent", sentByName: user.name, createdAt: now,
      };
      c.messages.push(m);
      return { ...m, conversationId: c.id };
    },
  },

  "whatsapp.unreadCount": {
    handler: (_i, { state }) => ({ count: state.whatsapp.reduce((s, c) => s + c.unreadCount, 0) }),
  },
};
