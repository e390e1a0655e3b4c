import type { KbArticle, KbCategory } from "../types.ts";
export function seedKnowledgeBase(_now: Date): { categories: KbCategory[]; articles: KbArticle[] } {
  return { categories: [], articles: [] };
}
