// The demo agency in memory, freshly seeded or read back from a data file.
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { deserialize, serialize } from "./codec.ts";
import type { State } from "./types.ts";
import { seedConversations } from "./seed/aiChat.ts";
import { seedKnowledgeBase } from "./seed/knowledgeBase.ts";
import { seedNotifications } from "./seed/notifications.ts";
import { seedAttachments, seedComments, seedTasks, seedTimeLogs } from "./seed/tasks.ts";
import { seedProjects, seedUsers } from "./seed/users.ts";
import { seedWhatsapp } from "./seed/whatsapp.ts";
import { seedLeave, seedPomodoro, seedSchedules } from "./seed/workHours.ts";

export const DEFAULT_UPDATE_POLICY = { version: "1.1.0", minVersion: "1.0.0", releaseNotes: "", forceUpdate: false };

export function seedState(now = new Date()): State {
  const users = seedUsers();
  const leave = seedLeave(now);
  const kb = seedKnowledgeBase(now);
  return {
    users,
    projects: seedProjects(),
    tasks: seedTasks(now),
    comments: seedComments(now),
    attachments: seedAttachments(now),
    timeLogs: seedTimeLogs(now),
    taskEvents: [],
    flowRules: { railClosed: false },
    notifications: seedNotifications(now, users.map((u) => u.id)),
    pomodoro: seedPomodoro(now),
    schedules: seedSchedules(),
    leaveRequests: leave.requests,
    leaveBalances: leave.balances,
    presence: {},
    kbCategories: kb.categories,
    kbArticles: kb.articles,
    conversations: seedConversations(now, users.map((u) => u.id)),
    whatsapp: seedWhatsapp(now),
    feedback: [],
    updatePolicy: { ...DEFAULT_UPDATE_POLICY },
    updateRelease: { manifest: null, packages: {} },
    nextId: 1,
    seededAt: now,
  };
}

/** The whole saved file: the agency plus whatever else must survive a restart (sessions). */
export interface Saved {
  state: State;
  auth?: unknown;
}

// Saved with the same codec as the wire, so dates come back as dates.
export function saveTo(path: string, saved: Saved): void {
  const { json, meta } = serialize(saved);
  const tmp = `${path}.tmp`;
  writeFileSync(tmp, JSON.stringify({ json, meta }));
  renameSync(tmp, path);
}

export function loadFrom(path: string): Saved | null {
  let text: string;
  try {
    text = readFileSync(path, "utf8");
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw e;
  }
  const parsed = JSON.parse(text) as { json: unknown; meta: unknown };
  const saved = deserialize(parsed.json, parsed.meta) as Saved;
  if (!saved || typeof saved !== "object" || !saved.state || !Array.isArray(saved.state.users)) {
    throw new Error(`${path} does not hold a saved stand-in state`);
  }
  return saved;
}

export function newId(state: State, prefix: string): string {
  return `${prefix}_${Date.now().toString(36)}${(state.nextId++).toString(36)}`;
}
