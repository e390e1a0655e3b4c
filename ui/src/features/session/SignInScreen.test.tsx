import { describe, expect, it } from "vitest";
import type { Environment } from "@/lib/environment";
import { renderWithProviders, testSession } from "@/test/render";
import { SignInScreen } from "./SignInScreen";

const env = (name: Environment["name"]): Environment => ({
  name,
  apiOrigin: name === "dev-local" ? "http://127.0.0.1:47831" : "https://platform.example",
  shortLabel: null,
  settingsLabel: "",
  chip: null,
});
const LIVE = "Canlı sunucu — oturum uygulama kapanınca biter.";

describe("sign-in screen", () => {
  it.each<[Environment["name"], string | null, boolean]>([
    ["release", null, false],
    ["dev-local", "http://127.0.0.1:47831", false],
    ["dev-production", "https://platform.example", true],
  ])("%s shows the origin %s", (name, origin, live) => {
    const view = renderWithProviders(<SignInScreen environment={env(name)} />, {
      session: testSession({ authenticated: false, token: null, user: null }),
    });
    expect(view.getByRole("button", { name: "Tarayıcıda Giriş Yap" })).toBeEnabled();
    if (origin) expect(view.getByText(origin)).toHaveClass("font-mono");
    else expect(view.queryByTestId("sign-in-origin")).toBeNull();
    expect(view.queryByText(LIVE) !== null).toBe(live);
  });
});
