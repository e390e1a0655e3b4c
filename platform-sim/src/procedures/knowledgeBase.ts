import { fail } from "../codec.ts";
import { object, optId, optNum, optStr } from "../input.ts";
import type { Registry } from "../rpc.ts";
import type { KbArticle, State } from "../types.ts";

const fold = (s: string) => s.toLocaleLowerCase("tr");

function card(state: State, a: KbArticle) {
  const category = state.kbCategories.find((c) => c.id === a.categoryId);
  const { content: _content, ...rest } = a;
  return { ...rest, categoryName: category?.name ?? null, categorySlug: category?.slug ?? null };
}

export const procedures: Registry = {
  "portalKnowledgeBase.listCategories": {
    handler: (_i, { state }) => ({
      items: state.kbCategories.map((c) => ({ ...c, articleCount: state.kbArticles.filter((a) => a.categoryId === c.id).length })),
    }),
  },

  "portalKnowledgeBase.listArticlesPage": {
    handler: (input, { state }) => {
      const o = object(input, true);
      const page = optNum(o, "page", 1, { min: 1, int: true });
      const limit = optNum(o, "limit", 12, { min: 1, max: 100, int: true });
      const categoryId = optId(o, "categoryId");
      const search = optStr(o, "search", { max: 200 })?.trim();
      let items = state.kbArticles;
      if (categoryId) items = items.filter((a) => a.categoryId === categoryId);
      if (search) {
        const q = fold(search);
        items = items.filter((a) => [a.title, a.excerpt, a.content, ...a.tags].some((t) => fold(t).includes(q)));
      }
      items = [...items].sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || b.updatedAt.getTime() - a.updatedAt.getTime());
      const total = items.length;
      return {
        items: items.slice((page - 1) * limit, page * limit).map((a) => card(state, a)),
        total, page, limit, totalPages: Math.max(1, Math.ceil(total / limit)),
      };
    },
  },

  "portalKnowledgeBase.getArticle": {
    handler: (input, { state }) => {
      const o = object(input);
      const key = optId(o, "id") ?? optId(o, "slug");
      if (!key) throw fail("BAD_REQUEST", "Geçersiz istek: `id` ya da `slug` gerekli", { field: "id" });
      const a = state.kbArticles.find((x) => x.id === key || x.slug === key);
      if (!a) throw fail("NOT_FOUND", "Makale bulunamadı");
      return { ...card(state, a), content: a.content };
    },
  },
};
