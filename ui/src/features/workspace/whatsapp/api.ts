// The WhatsApp inbox's procedures, typed as this screen reads them.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";

export interface WaConversation {
  id: string;
  customerName: string | null;
  phone: string | null;
  unreadCount: number;
  lastMessage: string | null;
  lastMessageAt: Date | string | null;
  lastCustomerMessageAt?: Date | string | null;
}

export type DeliveryStatus = "queued" | "sent" | "delivered" | "read" | "failed";

export interface WaMessage {
  id: string;
  direction: "inbound" | "outbound";
  type: string;
  body: string | null;
  templateName: string | null;
  mediaUrl: string | null;
  status: DeliveryStatus | null;
  sentByName?: string | null;
  createdAt: Date | string;
}

interface WhatsappRouter {
  whatsapp: {
    listConversations: ProcedureDef<void, { items: WaConversation[]; total: number }>;
    getConversationMessages: ProcedureDef<{ conversationId: string }, { conversation: WaConversation; items: WaMessage[] }>;
    sendReply: ProcedureDef<{ conversationId: string; message: string }, WaMessage>;
    unreadCount: ProcedureDef<void, { count: number }>;
  };
}

export const whatsappApi = createRouterClient<WhatsappRouter>();
