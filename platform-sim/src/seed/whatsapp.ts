import type { WaConversation } from "../types.ts";
export function seedWhatsapp(_now: Date): WaConversation[] {
  return [];
}
