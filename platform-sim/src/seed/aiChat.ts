import type { Conversation } from "../types.ts";
export function seedConversations(_now: Date, _users: string[]): Conversation[] {
  return [];
}
