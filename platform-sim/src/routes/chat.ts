// The assistant's reply stream: POST /api/dashboard/ai/chat with `conversationId`, `modelId` and
// `messages`; answered as server-sent events: "delta" ({text}) pieces, then "done"
// ({conversationId, messageId}), or "error" ({message}).
import type { Context, Hono } from "hono";
import { streamSSE } from "hono/streaming";
import { NEW_TITLE } from "../procedures/aiChat.ts";
import { tooOld, upgradeRequired } from "../rpc.ts";
import { OFFERED_MODELS } from "../seed/aiChat.ts";
import type { Sim } from "../sim.ts";
import { newId } from "../state.ts";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// With MELVORA_SIM_TRACE_CHAT set, the moment each piece is written goes to the log, so a
// benchmark can time a piece from here to the app's screen.
const TRACE = Boolean(process.env.MELVORA_SIM_TRACE_CHAT);

function reply(model: string, question: string): string {
  const q = question.trim().replace(/\s+/g, " ").slice(0, 200);
  return [
    `**${model}** olarak yanıtlıyorum (yerel demo sunucusu).`,
    "",
    `Sorunuz: _${q}_`,
    "",
    "Önerilerim:",
    "",
    "1. Hedefi ve teslim tarihini netleştirin.",
    "2. İşi küçük adımlara bölüp sorumluları atayın.",
    "3. Müşteri onayı gereken noktaları baştan belirleyin.",
    "",
    "| Adım | Süre |",
    "|---|---|",
    "| Hazırlık | 1 gün |",
    "| Uygulama | 2 gün |",
    "",
    "Başka bir konuda yardımcı olabilir miyim?",
  ].join("\n");
}

/** Splits a text into about `count` pieces at word boundaries, keeping every character. */
export function pieces(text: string, count: number): string[] {
  const words = text.split(/(?<=\s)/);
  const per = Math.max(1, Math.ceil(words.length / count));
  const out: string[] = [];
  for (let i = 0; i < words.length; i += per) out.push(words.slice(i, i + per).join(""));
  return out;
}

const bad = (c: Context, message: string) => c.json({ error: "bad_request", message }, 400);

export function registerChatRoutes(app: Hono<any>, sim: Sim): void {
  app.post("/api/dashboard/ai/chat", async (c) => {
    if (tooOld(sim, c.req.header("x-app-version"))) return upgradeRequired(c, sim);
    const auth = sim.auth.authenticate(c.req.header("authorization"));
    if (!auth.ok) return c.json({ error: "unauthorized", message: "Oturum açmanız gerekiyor" }, 401);
    let body: Record<string, unknown>;
    try {
      body = JSON.parse(await c.req.text());
      if (typeof body !== "object" || body === null || Array.isArray(body)) throw new Error();
    } catch {
      return bad(c, "Gövde bir JSON nesnesi olmalı");
    }
    const { conversationId, modelId, messages } = body;
    if (typeof conversationId !== "string" || conversationId === "") return bad(c, "`conversationId` gerekli");
    if (typeof modelId !== "string" || !OFFERED_MODELS.includes(modelId)) return bad(c, "`modelId` sunulan modellerden biri olmalı");
    if (
      !Array.isArray(messages) || messages.length === 0 ||
      !messages.every((m) => m && typeof m === "object" && ["user", "assistant", "system"].includes(m.role) && typeof m.content === "string")
    ) {
      return bad(c, "`messages` rol ve içerik taşıyan mesajların listesi olmalı");
    }
    const conversation = sim.state.conversations.find((x) => x.id === conversationId && x.userId === auth.userId);
    if (!conversation) return c.json({ error: "not_found", message: "Konuşma bulunamadı" }, 404);

    const question = [...messages].reverse().find((m) => m.role === "user")?.content ?? "";
    const now = new Date();
    conversation.messages.push({ id: newId(sim.state, "aim"), role: "user", content: question, createdAt: now });
    if (conversation.title === NEW_TITLE && question.trim()) {
      const t = question.trim().replace(/\s+/g, " ");
      conversation.title = t.length > 60 ? `${t.slice(0, 57)}...` : t;
    }
    conversation.model = modelId;
    conversation.updatedAt = now;
    sim.changed();

    const text = reply(modelId, question);
    return streamSSE(c, async (stream) => {
      let aborted = false;
      stream.onAbort(() => {
        aborted = true;
      });
      let sent = "";
      let index = 0;
      for (const piece of pieces(text, 14)) {
        if (aborted) break;
        await stream.writeSSE({ event: "delta", data: JSON.stringify({ text: piece }) });
        if (TRACE) console.log(`chat-piece ${conversationId} ${index++} ${Date.now()}`);
        sent += piece;
        await sleep(sim.config.chatPieceDelayMs);
      }
      // A stopped reply keeps what was already shown, as the user saw it.
      const messageId = newId(sim.state, "aim");
      if (sent) conversation.messages.push({ id: messageId, role: "assistant", content: sent, createdAt: new Date() });
      conversation.updatedAt = new Date();
      sim.changed();
      if (!aborted) await stream.writeSSE({ event: "done", data: JSON.stringify({ conversationId, messageId }) });
    });
  });
}
