import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { installFakeIpc } from "@/test/fake-ipc";
import { renderWithProviders } from "@/test/render";
import { fakePlatform } from "@/test/stream-platform";
import KnowledgeBaseScreen from "./KnowledgeBaseScreen";

beforeAll(() => import("@/components/ui/markdown-content"), 30_000);

const ARTICLES = [
  { id: "a1", title: "Drone kontrol listesi", excerpt: "Uçuş öncesi", isPinned: true, tags: ["drone", "izin", "shgm"], categoryId: "k1", categoryName: "Çekim" },
  { id: "a2", title: "Renk yönetimi", excerpt: "LUT", isPinned: false, tags: [], categoryId: "k2", categoryName: "Kurgu" },
];

function setup(articles = ARTICLES) {
  const platform = fakePlatform(
    {
      "portalKnowledgeBase.listCategories": () => ({ items: [{ id: "k1", name: "Çekim" }, { id: "k2", name: "Kurgu" }] }),
      "portalKnowledgeBase.listArticlesPage": (input) => {
        let items = articles.filter((a) => !input.categoryId || a.categoryId === input.categoryId);
        if (input.search) items = items.filter((a) => a.title.toLocaleLowerCase("tr").includes(input.search.toLocaleLowerCase("tr")));
        return { items, total: items.length, page: input.page, limit: input.limit, totalPages: 1 };
      },
      "portalKnowledgeBase.getArticle": ({ id }) => ({ ...articles.find((a) => a.id === id), content: "# Başlık\n\n<script>alert(1)</script>\n\n**kalın**" }),
    },
    () => ipc,
  );
  const ipc = installFakeIpc({ handlers: { "host:window.set_theme": () => null, ...platform.handlers } });
  renderWithProviders(<KnowledgeBaseScreen />, { ipc });
  return platform;
}

describe("KnowledgeBaseScreen", () => {
  it("cards with pin, category and at most two tags; chips filter; the article renders Markdown without raw HTML", async () => {
    const platform = setup();
    expect(await screen.findByText("Drone kontrol listesi")).toBeTruthy();
    expect(screen.getByLabelText("Sabitlenmiş")).toBeTruthy();
    expect(screen.getByText("#izin")).toBeTruthy();
    expect(screen.queryByText("#shgm")).toBeNull();
    expect(screen.getByText("2 makale")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Kurgu" }));
    await waitFor(() => expect(screen.queryByText("Drone kontrol listesi")).toBeNull());
    expect(platform.calls.at(-1)).toEqual(["portalKnowledgeBase.listArticlesPage", { page: 1, limit: 12, categoryId: "k2" }]);

    fireEvent.click(screen.getByText("Renk yönetimi"));
    expect(await screen.findByText("kalın")).toBeTruthy();
    expect(document.querySelector("script")).toBeNull();
    expect(document.body.textContent).not.toContain("alert(1)");
  });

  it.each([
    ["no articles at all", [], null, "Henüz bilgi bankasında makale yok"],
    ["a search without a match", ARTICLES, "zzz", "Aramanızla eşleşen makale bulunamadı"],
  ])("%s: its empty text", async (_name, articles, search, text) => {
    setup(articles);
    if (search) {
      await screen.findByText("Drone kontrol listesi");
      fireEvent.change(screen.getByLabelText("Makale ara"), { target: { value: search } });
    }
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
