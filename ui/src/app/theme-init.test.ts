import { describe, expect, it } from "vitest";
import html from "../../index.html?raw";
import script from "../../public/theme-init.js?raw";
import { setSystemDark } from "@/test/media";

function runThemeScript(stored: string | null, systemDark: boolean) {
  if (stored !== null) window.localStorage.setItem("theme", stored);
  setSystemDark(systemDark);
  new Function(script)();
  const el = document.documentElement;
  return { dark: el.classList.contains("dark"), scheme: el.style.colorScheme };
}

describe("theme start-up script", () => {
  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
    [null, true, true],
    ["purple", true, true],
    ["purple", false, false],
  ])("stored %s with a dark desktop %s gives dark %s", (stored, systemDark, dark) => {
    expect(runThemeScript(stored, systemDark)).toStrictEqual({ dark, scheme: dark ? "dark" : "light" });
  });

  it("removes a stale dark class when the stored theme is light", () => {
    document.documentElement.classList.add("dark");
    expect(runThemeScript("light", true).dark).toBe(false);
  });

  it("is loaded as a file before the module script, with no inline script in the page", () => {
    const scripts: RegExpMatchArray[] = Array.from(html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g));
    expect(scripts.map((m) => /src="([^"]+)"/.exec(m[1]!)?.[1])).toStrictEqual(["/theme-init.js", "/src/main.tsx"]);
    for (const m of scripts) expect(m[2]!.trim()).toBe("");
  });
});
