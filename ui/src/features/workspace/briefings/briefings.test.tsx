import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import type { Briefing } from "@/lib/desktop/types";
import { renderWithProviders, testSession } from "@/test/render";
import BriefingsScreen from "./BriefingsScreen";
import { briefingTitle, filterBriefings, isUnread, markSeen, readSeen, SEEN_STORAGE_KEY } from "./rules";

const b = (id: string, kind: string, date: string, modified_ms: number, label = ""): Briefing => ({ id, kind, date, label, modified_ms, size_bytes: 10 });

const FINANCE = b("ops/finance-2024-05-13.md", "finance", "2024-05-13", 1000);
const WEEKLY = b("2024-05-12.md", "weekly", "2024-05-12", 2000);
const CUSTOMER = b("2024-04/Firma A.md", "customer-reports", "2024-04-01", 3000, "Firma A");
const NOTES = b("notes.md", "notes", "", 4000);

// The Markdown renderer is a lazy chunk; load it before timing-sensitive assertions.
beforeAll(() => import("@/components/ui/markdown-content"), 30_000);

describe("briefing rules", () => {
  it.each([
    [FINANCE, "Sabah Finans Brifingi"],
    [WEEKLY, "Haftalık Özet"],
    [CUSTOMER, "Aylık Müşteri Raporu — Firma A"],
    [b("x.md", "kb-freshness", "", 1), "Bilgi Bankası Tazelik Raporu"],
    [NOTES, "Notes"],
  ])("%s is titled %s", (briefing, title) => {
    expect(briefingTitle(briefing)).toBe(title);
  });

  it.each<[string, Record<string, unknown> | string | null, boolean]>([
    ["never seen", null, true],
    ["seen at this version", { [WEEKLY.id]: 2000 }, false],
    ["rewritten since", { [WEEKLY.id]: 1500 }, true],
    ["mark of another briefing", { other: 2000 }, true],
    ["mark stored as a string", { [WEEKLY.id]: "2000" }, true],
    ["storage not JSON", "{oops", true],
    ["storage an array", "[1,2]", true],
  ])("unread when %s", (_case, stored, unread) => {
    if (stored !== null) window.localStorage.setItem(SEEN_STORAGE_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    expect(isUnread(WEEKLY, readSeen())).toBe(unread);
  });

  it("marking keeps other marks and stores the current modification time", () => {
    window.localStorage.setItem(SEEN_STORAGE_KEY, JSON.stringify({ other: 5 }));
    markSeen(WEEKLY);
    expect(JSON.parse(window.localStorage.getItem(SEEN_STORAGE_KEY)!)).toStrictEqual({ other: 5, [WEEKLY.id]: 2000 });
  });

  it.each([
    ["firma", [CUSTOMER.id]],
    ["2024-05", [FINANCE.id, WEEKLY.id]],
    ["FİNANS", [FINANCE.id]],
    ["weekly", [WEEKLY.id]],
    ["  ", [FINANCE.id, WEEKLY.id, CUSTOMER.id, NOTES.id]],
  ])("search %j finds %j", (q, ids) => {
    expect(filterBriefings([FINANCE, WEEKLY, CUSTOMER, NOTES], q).map((x) => x.id)).toStrictEqual(ids);
  });
});

const owner = () => testSession({ isOwner: true });

describe("briefings screen", () => {
  it("lists briefings with unread dots and count; showing one marks it read, a rewrite makes it unread again", async () => {
    let list = [FINANCE, WEEKLY];
    const view = renderWithProviders(<BriefingsScreen />, {
      session: owner(),
      handlers: { list_briefings: () => list, read_briefing: (a) => `# Başlık ${String(a!.id)}\n\nMetin` },
    });
    expect(await screen.findByRole("heading", { name: "Başlık ops/finance-2024-05-13.md" }, { timeout: 15000 })).toBeInTheDocument();
    // The first is shown and so read; the second is still unread.
    expect(screen.getByText("1 okunmamış")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Haftalık Özet/ }));
    expect(await screen.findByRole("heading", { name: "Başlık 2024-05-12.md" })).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText(/okunmamış$/)).toBeNull());
    expect(readSeen()).toStrictEqual({ [FINANCE.id]: 1000, [WEEKLY.id]: 2000 });
    // Rewritten while another is shown: unread again.
    fireEvent.click(screen.getByRole("button", { name: /Sabah Finans/ }));
    list = [FINANCE, { ...WEEKLY, modified_ms: 2500 }];
    await view.client.invalidateQueries({ queryKey: ["briefings", "list"] });
    expect(await screen.findByText("1 okunmamış")).toBeInTheDocument();
    expect(view.ipc.calls.filter((c) => c.cmd === "read_briefing").map((c) => c.args)).toStrictEqual([{ id: FINANCE.id }, { id: WEEKLY.id }]);
  });

  it("a briefing's raw HTML and javascript: links do nothing", async () => {
    const md = "Önce\n\n<script>window.__pwned = 1</script>\n\n<img src=x onerror=\"window.__pwned = 2\">\n\n[tıkla](javascript:window.__pwned=3)\n\n[site](https://example.com/rapor)";
    const view = renderWithProviders(<BriefingsScreen />, {
      session: owner(),
      handlers: { list_briefings: () => [WEEKLY], read_briefing: () => md, open_url_in_browser: () => null },
    });
    const article = (await screen.findByText("Önce")).closest("article")!;
    expect(article.querySelector("script, img")).toBeNull();
    const bad = within(article).getByText("tıkla");
    expect(bad.closest("a")?.getAttribute("href") ?? null).toBeNull();
    fireEvent.click(bad);
    fireEvent.click(within(article).getByText("site"));
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
    expect(view.ipc.calls.filter((c) => c.cmd === "open_url_in_browser").map((c) => c.args)).toStrictEqual([{ url: "https://example.com/rapor" }]);
  });

  it.each<[string, () => unknown, () => unknown, string]>([
    ["empty folder", () => [], () => "", "Bu makinede brifing yok"],
    ["unreadable list", () => Promise.reject("x"), () => "", "Brifingler okunamadı"],
    ["unreadable briefing", () => [WEEKLY], () => Promise.reject("Geçersiz brifing yolu"), "Brifing okunamadı"],
  ])("%s", async (_case, listAnswer, readAnswer, text) => {
    renderWithProviders(<BriefingsScreen />, { session: owner(), handlers: { list_briefings: listAnswer, read_briefing: readAnswer } });
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("the empty state says how briefings arrive on Linux, in Turkish, without macOS tools", async () => {
    renderWithProviders(<BriefingsScreen />, { session: owner(), handlers: { list_briefings: () => [], read_briefing: () => "" } });
    await screen.findByText("Bu makinede brifing yok");
    const main = document.body.textContent ?? "";
    expect(main).toContain("systemd kullanıcı zamanlayıcısı");
    expect(main).toContain("~/korvanex-digest");
    expect(main).not.toMatch(/launchd|owner/);
  });

  it("others see that the page is for the agency owner and nothing is read", () => {
    const view = renderWithProviders(<BriefingsScreen />, { handlers: { list_briefings: () => [WEEKLY] } });
    expect(screen.getByText("Bu alan ajans sahibine özeldir")).toBeInTheDocument();
    expect(screen.getByText("Brifingler ajans sahibinin operasyonel görünümüdür; ekip performansı ve finans verisi taşır.")).toBeInTheDocument();
    expect(view.ipc.calls.map((c) => c.cmd)).not.toContain("list_briefings");
  });
});
