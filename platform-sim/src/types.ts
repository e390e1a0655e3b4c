// Records of the demo agency, as the stand-in keeps them in memory. Records kept exactly as the
// platform answers them come from the contract shared with the client.
import type { ScheduleTemplate, UpdatePolicy } from "../../contract/procedures/index.ts";

export type { ScheduleDay, ScheduleTemplate, UpdatePolicy } from "../../contract/procedures/index.ts";

export interface Role {
  roleName: string;
  label: string;
}

export interface User {
  id: string;
  name: string;
  email: string;
  image: string | null;
  title: string;
  roles: Role[];
  /** May approve reviews and complete creative work of others. */
  canApprove: boolean;
  /** For the demo page: what this user shows off. */
  demoNote: string;
}

export interface Project {
  id: string;
  name: string;
  customerName: string | null;
  isHouse: boolean;
}

export interface WeatherSnapshot {
  droneScore: number;
  droneLabel: string;
  reasons: string[];
  temperature: number;
  windSpeed: number;
  humidity: number;
  cloudCover: number;
}

export interface Task {
  id: string;
  title: string;
  description: string | null;
  status?: string;
  priority?: string;
  taskType?: string;
  dueDate: Date | null;
  completedAt: Date | null;
  createdAt: Date;
  updatedAt: Date;
  projectId: string | null;
  parentTaskId: string | null;
  assignedTo: string | null;
  assignedExternalProfileId: string | null;
  currentVersionId: string | null;
  currentVersionSubmittedBy: string | null;
  estimatedMinutes: number | null;
  locationName: string | null;
  locationLat: number | null;
  locationLng: number | null;
  weatherSnapshot: WeatherSnapshot | null;
  weatherSnapshotAt: Date | null;
}

export interface Comment {
  id: string;
  taskId: string;
  userId: string | null;
  comment: string;
  audience: "internal" | "partner";
  createdAt: Date;
}

export interface Attachment {
  id: string;
  taskId: string;
  fileName: string;
  url: string;
  size: number;
  mimeType: string;
  processingFailed: boolean;
  createdAt: Date;
}

export interface TimeLog {
  id: string;
  taskId: string;
  userId: string;
  startedAt: Date;
  endedAt: Date | null;
  minutes: number | null;
  description: string | null;
}

export interface TaskEvent {
  taskId: string;
  userId: string;
  kind: string;
  detail: Record<string, unknown>;
  at: Date;
}

export interface Notification {
  id: string;
  userId: string;
  type: string;
  title: string;
  message?: string;
  link?: string;
  isRead: boolean;
  readAt: Date | null;
  createdAt: Date;
}

export interface Pomodoro {
  running: boolean;
  startedAt: Date | null;
  workMin: number;
  breakMin: number;
}

export interface LeaveRequest {
  id: string;
  userId: string;
  type: string;
  typeLabel: string;
  startDate: Date;
  endDate: Date;
  days: number;
  status: "pending" | "approved" | "rejected";
  note: string | null;
  createdAt: Date;
}

export interface LeaveBalance {
  balanceDays: number;
  usedDays: number;
  annualEntitlementDays: number;
}

export interface KbCategory {
  id: string;
  name: string;
  slug: string;
  description: string;
}

export interface KbArticle {
  id: string;
  slug: string;
  title: string;
  excerpt: string;
  content: string;
  categoryId: string;
  tags: string[];
  isPinned: boolean;
  authorName: string;
  createdAt: Date;
  updatedAt: Date;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  createdAt: Date;
}

export interface Conversation {
  id: string;
  userId: string;
  title: string;
  model: string;
  messages: ChatMessage[];
  createdAt: Date;
  updatedAt: Date;
}

export interface WaMessage {
  id: string;
  direction: "inbound" | "outbound";
  type: "text" | "template" | "image" | "video" | "document" | "audio";
  body: string | null;
  templateName: string | null;
  mediaUrl: string | null;
  status: "queued" | "sent" | "delivered" | "read" | "failed" | null;
  sentByName: string | null;
  createdAt: Date;
}

export interface WaConversation {
  id: string;
  customerName: string;
  phone: string;
  unreadCount: number;
  messages: WaMessage[];
}

export interface Feedback {
  id: string;
  userId: string;
  title: string;
  description: string;
  category: string;
  priority: string;
  original_text: string;
  submitter_name: string | null;
  submitter_email: string | null;
  client: Record<string, unknown>;
  createdAt: Date;
}

/** What the update endpoint offers: a manifest per target, and package files by name. */
export interface UpdateRelease {
  /** Any JSON; "{origin}" in its strings becomes this server's origin. */
  manifest: Record<string, unknown> | null;
  packages: Record<string, string>; // name -> base64 content
}

export interface State {
  users: User[];
  projects: Project[];
  tasks: Task[];
  comments: Comment[];
  attachments: Attachment[];
  timeLogs: TimeLog[];
  taskEvents: TaskEvent[];
  flowRules: { railClosed: boolean };
  notifications: Notification[];
  pomodoro: Pomodoro;
  schedules: Record<string, ScheduleTemplate | null>;
  leaveRequests: LeaveRequest[];
  leaveBalances: Record<string, LeaveBalance>;
  presence: Record<string, { idleSeconds: number; status: "active" | "idle"; reportedAt: Date }>;
  kbCategories: KbCategory[];
  kbArticles: KbArticle[];
  conversations: Conversation[];
  whatsapp: WaConversation[];
  feedback: Feedback[];
  updatePolicy: UpdatePolicy;
  updateRelease: UpdateRelease;
  nextId: number;
  seededAt: Date;
}
