import { describe, expect, it } from "vitest";
import { initials } from "@/shared/display-names";
import { countSuffix, countTooltipSuffix, NEXT_THEME, shellKeyAction, stepZoom, type KeyLike } from "./shell-rules";

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: true, altKey: false, metaKey: false, shiftKey: false, ...mods });

describe("shell rules", () => {
  it.each([
    ["Ayşe Yılmaz", "AY"],
    ["selin aydın kaya", "SA"],
    ["  irem   ışık ", "İI"],
    ["Murat", "M"],
    ["", "K"],
    [null, "K"],
    ["Şule", "Ş"],
  ])("initials of %j are %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each<[string, KeyLike, ReturnType<typeof shellKeyAction>]>([
    ["Ctrl+=", key("="), "zoom-in"],
    ["Ctrl++ with Shift", key("+", { shiftKey: true }), "zoom-in"],
    ["Ctrl+Shift+=", key("=", { shiftKey: true }), "zoom-in"],
    ["Ctrl+-", key("-"), "zoom-out"],
    ["Ctrl+Shift+-", key("-", { shiftKey: true }), null],
    ["Ctrl+0", key("0"), "zoom-reset"],
    ["Ctrl+Shift+0", key("0", { shiftKey: true }), null],
    ["Ctrl+,", key(","), "settings"],
    ["Ctrl+\\", key("\\"), "toggle-sidebar"],
    ["Ctrl+Alt+=", key("=", { altKey: true }), null],
    ["Ctrl+Meta+,", key(",", { metaKey: true }), null],
    ["= without Ctrl", key("=", { ctrlKey: false }), null],
    ["Ctrl+a", key("a"), null],
  ])("%s", (_name, e, expected) => {
    expect(shellKeyAction(e, "linux")).toBe(expected);
  });

  it("macOS gets no shell shortcuts", () => {
    expect(shellKeyAction(key(","), "macos")).toBeNull();
    expect(shellKeyAction(key("="), "windows")).toBe("zoom-in");
  });

  it("zoom steps by 0.1 between 0.5 and 2 without drifting", () => {
    let z = 1;
    for (let i = 0; i < 20; i++) z = stepZoom(z, 1);
    expect(z).toBe(2);
    const seen: number[] = [];
    for (let i = 0; i < 20; i++) seen.push((z = stepZoom(z, -1)));
    expect(seen.slice(0, 3)).toStrictEqual([1.9, 1.8, 1.7]);
    expect(seen.at(-1)).toBe(0.5);
    expect(seen).toContain(1);
  });

  it("theme cycles light → dark → system → light", () => {
    expect([NEXT_THEME.light, NEXT_THEME.dark, NEXT_THEME.system]).toStrictEqual(["dark", "system", "light"]);
  });

  it.each([
    [undefined, "", ""],
    [0, "", ""],
    [3, " (3)", " (3 yeni)"],
  ])("count %j shows %j and tooltip %j", (n, label, tooltip) => {
    expect(countSuffix(n)).toBe(label);
    expect(countTooltipSuffix(n)).toBe(tooltip);
  });
});
