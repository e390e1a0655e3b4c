// The WhatsApp inbox's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api/client";

export type { DeliveryStatus, WaConversation, WaMessage } from "@contract/procedures/workspace";

export const whatsappApi = apiClient;
