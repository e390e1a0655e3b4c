// The assistant's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api/client";

export type { Conversation, ConversationSummary, StoredMessage } from "@contract/procedures/workspace";

export const assistantApi = apiClient;
