// The assistant's procedures, typed as this screen reads them.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";

export interface ConversationSummary {
  id: string;
  title: string;
  model: string | null;
  updatedAt: Date | string;
  messageCount?: number;
}

export interface StoredMessage {
  id: string;
  role: "user" | "assistant" | "system";
  content: string;
  createdAt?: Date | string;
}

export interface Conversation extends ConversationSummary {
  messages: StoredMessage[];
}

interface AssistantRouter {
  aiChat: {
    listConversations: ProcedureDef<void, { items: ConversationSummary[] }>;
    getConversation: ProcedureDef<{ id: string }, Conversation>;
    createConversation: ProcedureDef<{ model: string; title?: string }, Conversation>;
    updateConversation: ProcedureDef<{ id: string; title?: string; model?: string }, ConversationSummary>;
    removeConversation: ProcedureDef<{ id: string }, { success: boolean }>;
  };
}

export const assistantApi = createRouterClient<AssistantRouter>();
