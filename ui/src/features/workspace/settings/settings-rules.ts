import type { GlobalShortcutStatus } from "@/lib/desktop/types";

const MODIFIERS: Record<string, "Ctrl" | "Alt" | "Shift"> = {
  cmdorctrl: "Ctrl",
  commandorcontrol: "Ctrl",
  control: "Ctrl",
  ctrl: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
};
const ORDER = ["Ctrl", "Alt", "Shift"] as const;

/** "CmdOrCtrl+Shift+A" → "Ctrl+Shift+A": modifiers in the order Ctrl, Alt, Shift, then the key. */
export function acceleratorDisplay(accelerator: string): string {
  const parts = accelerator.split("+").map((p) => p.trim()).filter((p) => p !== "");
  const mods = new Set<string>();
  const keys: string[] = [];
  for (const p of parts) {
    const m = MODIFIERS[p.toLowerCase()];
    if (m) mods.add(m);
    else keys.push(p);
  }
  return [...ORDER.filter((m) => mods.has(m)), ...keys].join("+");
}

export interface ShortcutView {
  value: string;
  explanation: string;
}

export function shortcutView(status: GlobalShortcutStatus): ShortcutView {
  switch (status.state) {
    case "active":
      return {
        value: acceleratorDisplay(status.accelerator),
        explanation: "Bu tuş birleşimi uygulamayı masaüstünün her yerinden öne getirir.",
      };
    case "unsupported":
      return {
        value: "Desteklenmiyor",
        explanation: "Wayland oturumlarında genel kısayollar uygulamaya ulaşmaz; uygulamayı tepsi simgesinden açabilirsiniz.",
      };
    default:
      return {
        value: "Kullanılamıyor",
        explanation: "Kısayol kaydedilemedi; tuş birleşimi başka bir uygulama tarafından kullanılıyor olabilir.",
      };
  }
}

/** The host rejects with a plain text; anything else without a message is unknown. */
export function saveErrorText(error: unknown): string {
  if (typeof error === "string" && error.trim() !== "") return error;
  if (error instanceof Error && error.message) return error.message;
  return "Bilinmeyen hata";
}
