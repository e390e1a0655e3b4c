import { beforeAll, describe, expect, it } from "vitest";
import { PAGES } from "../features/workspace/shell/pages";
import { renderWithProviders, testSession } from "../test/render";
import { MainContent } from "./MainContent";

beforeAll(() => Promise.all(PAGES.map((p) => p.load())), 30_000);

describe("main window content", () => {
  it.each<[string, Parameters<typeof testSession>[0], string]>([
    ["loading", { loading: true }, "Yükleniyor..."],
    ["signed out", { authenticated: false, token: null, user: null }, "Tarayıcıda Giriş Yap"],
    ["signed in", {}, "Çıkış Yap"],
  ])("%s", async (_n, session, text) => {
    const view = renderWithProviders(<MainContent />, {
      session: testSession(session),
      handlers: { take_pending_deep_link: () => null, "host:app.name": () => "Melvora", "host:app.version": () => "1.1.0" },
    });
    expect(await view.findByText(text)).toBeInTheDocument();
    for (const other of ["Yükleniyor...", "Tarayıcıda Giriş Yap", "Çıkış Yap"].filter((t) => t !== text)) {
      expect(view.queryByText(other)).toBeNull();
    }
  });
});
