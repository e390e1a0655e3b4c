// The knowledge base's procedures, typed as this screen reads them.
import { createRouterClient, type ProcedureDef } from "@/lib/api/client";

export interface KbCategory {
  id: string;
  name: string;
  slug?: string;
  articleCount?: number;
}

export interface KbCard {
  id: string;
  title: string;
  excerpt: string | null;
  isPinned: boolean;
  tags: string[] | null;
  categoryId: string | null;
  categoryName: string | null;
  updatedAt?: Date | string;
}

export interface KbArticle extends KbCard {
  content: string;
}

export interface ArticlesInput {
  page: number;
  limit: number;
  categoryId?: string;
  search?: string;
}

interface KnowledgeBaseRouter {
  portalKnowledgeBase: {
    listCategories: ProcedureDef<void, { items: KbCategory[] }>;
    listArticlesPage: ProcedureDef<ArticlesInput, { items: KbCard[]; total: number; page: number; limit: number; totalPages: number }>;
    getArticle: ProcedureDef<{ id: string }, KbArticle>;
  };
}

export const knowledgeBaseApi = createRouterClient<KnowledgeBaseRouter>();
