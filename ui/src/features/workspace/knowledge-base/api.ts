// The knowledge base's procedures (typed by the contract shared with the stand-in).
import { apiClient } from "@/lib/api/client";

export type { ArticlesInput, KbArticle, KbCard, KbCategory } from "@contract/procedures/workspace";

export const knowledgeBaseApi = apiClient;
