import { beforeAll, describe, expect, it } from "vitest";
import { PAGES } from "./pages";
import { renderWithProviders, testSession } from "@/test/render";
import { callProcedure, setApiCredentials } from "@/lib/api";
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

describe("a 426 from the platform", () => {
  it("checks at once and the forced-update screen replaces the sign-in screen", async () => {
    const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
    const reply = (url: string, status: number, json: unknown) => ({
      status,
      statusText: "",
      url,
      headers: [["content-type", "application/json"]],
      body: b64(JSON.stringify(status === 200 ? { json } : json)),
    });
    const view = renderWithProviders(<MainContent />, {
      session: testSession({ authenticated: false, token: null, user: null }),
      handlers: {
        "host:app.version": () => "1.1.0",
        "host:http.fetch": (args) => {
          const url = (args as { url: string }).url;
          if (url.endsWith("/appUpdate/check")) return reply(url, 200, { version: "2.0.0", minVersion: "2.0.0", releaseNotes: "", forceUpdate: true });
          return reply(url, 426, { error: "upgrade_required" });
        },
      },
    });
    expect(await view.findByText("Tarayıcıda Giriş Yap")).toBeInTheDocument();
    setApiCredentials("http://127.0.0.1:47831", null);
    await expect(callProcedure(["profile", "me"], undefined)).rejects.toBeTruthy();
    expect(await view.findByText("Güncelleme Gerekli")).toBeInTheDocument();
    expect(view.queryByText("Tarayıcıda Giriş Yap")).toBeNull();
  });
});
