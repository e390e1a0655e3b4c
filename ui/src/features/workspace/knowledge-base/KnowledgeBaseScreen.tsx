// "Bilgi Bankası": category chips, search, paged article cards and the article itself.
import { ArrowLeft, ChevronLeft, ChevronRight, Pin, Search } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Markdown } from "@/components/ui/markdown";
import { Skeleton } from "@/components/ui/skeleton";
import { cn } from "@/lib/cn";
import { userErrorText } from "@/lib/error-text";
import { knowledgeBaseKeys } from "@/lib/query-keys";
import { useActiveQuery } from "@/shared/screen-activity";
import { useReturnToStart } from "@/shared/navigation";
import { knowledgeBaseApi, type ArticlesInput, type KbCard } from "./api";

export const PAGE_SIZE = 12;
export const NO_MATCH = "Aramanızla eşleşen makale bulunamadı";
export const NO_ARTICLES = "Henüz bilgi bankasında makale yok";

/** Waits until the value has stopped changing for `ms`. */
function useSettled<T>(value: T, ms: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const id = window.setTimeout(() => setSettled(value), ms);
    return () => window.clearTimeout(id);
  }, [value, ms]);
  return settled;
}

function ArticleCard({ article, onOpen }: { article: KbCard; onOpen(): void }) {
  const tags = (article.tags ?? []).slice(0, 2);
  return (
    <Card className="flex">
      <button type="button" onClick={onOpen} className="flex w-full flex-col gap-2 rounded-xl p-4 text-left hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring">
        <span className="flex items-start gap-2">
          {article.isPinned ? <Pin className="mt-0.5 size-4 shrink-0 text-warning" aria-label="Sabitlenmiş" /> : null}
          <span className="font-medium">{article.title}</span>
        </span>
        {article.excerpt ? <span className="line-clamp-3 text-sm text-muted-foreground">{article.excerpt}</span> : null}
        <span className="mt-auto flex flex-wrap items-center gap-1.5 pt-1">
          {article.categoryName ? <Badge variant="secondary">{article.categoryName}</Badge> : null}
          {tags.map((t) => (
            <Badge key={t} variant="outline">
              #{t}
            </Badge>
          ))}
        </span>
      </button>
    </Card>
  );
}

function ArticleView({ id, onBack }: { id: string; onBack(): void }) {
  const article = useActiveQuery({
    queryKey: knowledgeBaseKeys.article(id),
    queryFn: () => knowledgeBaseApi.portalKnowledgeBase.getArticle({ id }),
  });
  return (
    <article className="flex max-w-3xl flex-col gap-4 p-6">
      <Button variant="ghost" size="sm" className="self-start" onClick={onBack} data-back-link aria-keyshortcuts="Alt+ArrowLeft">
        <ArrowLeft aria-hidden="true" />
        Bilgi Bankası
      </Button>
      {article.isPending ? (
        <Skeleton className="h-64 w-full" />
      ) : article.isError ? (
        <p role="alert" className="text-destructive">
          Makale açılamadı: {userErrorText(article.error)}
        </p>
      ) : (
        <>
          <header className="flex flex-col gap-2">
            <h1 className="text-2xl font-semibold">{article.data.title}</h1>
            <span className="flex flex-wrap gap-1.5">
              {article.data.categoryName ? <Badge variant="secondary">{article.data.categoryName}</Badge> : null}
              {(article.data.tags ?? []).map((t) => (
                <Badge key={t} variant="outline">
                  #{t}
                </Badge>
              ))}
            </span>
          </header>
          <Markdown>{article.data.content}</Markdown>
        </>
      )}
    </article>
  );
}

export default function KnowledgeBaseScreen() {
  const [categoryId, setCategoryId] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [openId, setOpenId] = useState<string | null>(null);
  useReturnToStart("knowledge-base", () => setOpenId(null));
  const term = useSettled(search.trim(), 300);
  useEffect(() => setPage(1), [term, categoryId]);

  const categories = useActiveQuery({
    queryKey: knowledgeBaseKeys.categories(),
    queryFn: () => knowledgeBaseApi.portalKnowledgeBase.listCategories(),
    staleTime: 5 * 60_000,
  });
  const input: ArticlesInput = {
    page,
    limit: PAGE_SIZE,
    ...(categoryId ? { categoryId } : {}),
    ...(term ? { search: term } : {}),
  };
  const articles = useActiveQuery({
    queryKey: knowledgeBaseKeys.articles(input),
    queryFn: () => knowledgeBaseApi.portalKnowledgeBase.listArticlesPage(input),
    placeholderData: (previous) => previous,
  });

  if (openId) return <ArticleView id={openId} onBack={() => setOpenId(null)} />;

  const data = articles.data;
  const filtered = Boolean(term || categoryId);
  const chip = (id: string | null, label: string) => (
    <button
      key={id ?? "all"}
      type="button"
      aria-pressed={categoryId === id}
      onClick={() => setCategoryId(id)}
      className={cn(
        "rounded-full border px-3 py-1 text-sm transition-colors hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring",
        categoryId === id && "border-primary bg-primary text-primary-foreground hover:bg-primary/90",
      )}
    >
      {label}
    </button>
  );

  return (
    <section className="flex flex-col gap-5 p-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <h1 className="text-2xl font-semibold">Bilgi Bankası</h1>
        <label className="relative w-72 max-w-full">
          <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden="true" />
          <Input aria-label="Makale ara" placeholder="Makale ara..." value={search} onChange={(e) => setSearch(e.target.value)} className="pl-9" />
        </label>
      </header>
      <div className="flex flex-wrap gap-2" role="group" aria-label="Kategoriler">
        {chip(null, "Tümü")}
        {(categories.data?.items ?? []).map((c) => chip(c.id, c.name))}
      </div>
      {articles.isPending ? (
        <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-3">
          {Array.from({ length: 6 }, (_, i) => (
            <Skeleton key={i} className="h-36" />
          ))}
        </div>
      ) : articles.isError ? (
        <p role="alert" className="text-destructive">
          Makaleler alınamadı: {userErrorText(articles.error)}
        </p>
      ) : data && data.items.length === 0 ? (
        <p className="py-12 text-center text-muted-foreground">{filtered ? NO_MATCH : NO_ARTICLES}</p>
      ) : data ? (
        <>
          <div className={cn("grid gap-4 sm:grid-cols-2 xl:grid-cols-3", articles.isPlaceholderData && "opacity-60")}>
            {data.items.map((a) => (
              <ArticleCard key={a.id} article={a} onOpen={() => setOpenId(a.id)} />
            ))}
          </div>
          <footer className="flex items-center justify-between text-sm text-muted-foreground">
            <span>{data.total} makale</span>
            <span className="flex items-center gap-2">
              <Button variant="outline" size="icon" aria-label="Önceki sayfa" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
                <ChevronLeft aria-hidden="true" />
              </Button>
              <span>
                Sayfa {data.page} / {data.totalPages}
              </span>
              <Button
                variant="outline"
                size="icon"
                aria-label="Sonraki sayfa"
                disabled={page >= data.totalPages}
                onClick={() => setPage((p) => p + 1)}
              >
                <ChevronRight aria-hidden="true" />
              </Button>
            </span>
          </footer>
        </>
      ) : null}
    </section>
  );
}
