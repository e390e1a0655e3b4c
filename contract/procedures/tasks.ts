// The task procedures: lists, detail, the review workflow, comments and the work timer.
import type { ProcedureDef } from "../procedure";

type Id = string | number;

export interface WeatherSnapshot {
  droneScore?: number | null;
  droneLabel?: string | null;
  reasons?: string[] | null;
  temperature?: number | null;
  windSpeed?: number | null;
  humidity?: number | null;
  cloudCover?: number | null;
}

export interface Task {
  id: string | number;
  title: string;
  description?: string | null;
  status?: string | null;
  priority?: string | null;
  taskType?: string | null;
  dueDate?: Date | string | null;
  completedAt?: Date | string | null;
  createdAt?: Date | string | null;
  projectId?: string | number | null;
  projectName?: string | null;
  customerName?: string | null;
  assignedTo?: string | null;
  assignedToName?: string | null;
  parentTaskType?: string | null;
  currentVersionId?: string | null;
  currentVersionSubmittedBy?: string | null;
  projectIsHouse?: boolean | null;
  assignedExternalProfileId?: string | null;
  estimatedMinutes?: number | null;
  locationName?: string | null;
  weatherSnapshot?: WeatherSnapshot | null;
  weatherSnapshotAt?: Date | string | null;
}

export interface TaskComment {
  id: string | number;
  comment: string;
  audience?: string | null;
  userName?: string | null;
  createdAt: Date | string;
}

export interface TaskAttachment {
  id: string | number;
  name?: string | null;
  fileName?: string | null;
  url: string;
  size?: number | null;
  processingFailed?: boolean | null;
}

export interface TimeLog {
  id: string | number;
  userId?: string | null;
  userName?: string | null;
  startedAt: Date | string;
  endedAt?: Date | string | null;
  minutes?: number | null;
  description?: string | null;
  isRunning?: boolean | null;
}

export interface TaskDetail {
  task: Task;
  comments?: TaskComment[] | null;
  attachments?: TaskAttachment[] | null;
  timeLogs?: TimeLog[] | null;
  permissions?: { canUpdate?: boolean; canApprove?: boolean } | null;
}

export interface TaskListInput {
  status: "all" | string;
  page?: number;
  limit: number;
  priority?: string;
}

export interface TaskPage {
  items: Task[];
  total: number;
  page?: number;
  totalPages?: number;
}

export interface TaskStats {
  /** Tasks neither done nor cancelled (absent from older platforms). */
  active?: number;
  doneToday: number;
  overdue: number;
}

/** A shoot or field-work task, as the ingest and weather screens list them. */
export interface ShootItem {
  id: string;
  title: string;
  dueDate: Date | string | null;
  customerName?: string | null;
  projectName?: string | null;
  locationName: string | null;
  locationLat: number | null;
  locationLng: number | null;
}

export interface ShootListInput {
  limit: number;
  status?: string;
  includeAllAssignees?: boolean;
}

export interface ActiveTimer {
  id: string | number;
  taskId: string | number;
  taskTitle: string;
  startedAt: Date | string;
  estimatedMinutes: number | null;
  totalMinutes: number | null;
}

export interface StoppedTimer {
  id: string | number;
  minutes: number | null;
}

export type Channel = "whatsapp" | "phone" | "email" | "in_person";
export interface Evidence {
  channel: Channel;
  note: string;
}
export type ReviewExit =
  | { kind: "send_to_customer" }
  | { kind: "customer_already_approved"; evidence: Evidence }
  | { kind: "approve_without_asking"; reason: string; note?: string };

export interface Profile {
  id?: string;
  identity?: { id?: string | null } | null;
  name?: string | null;
  email?: string | null;
  image?: string | null;
  roles?: { roleName?: string }[] | null;
}

export interface TaskProcedures {
  list: ProcedureDef<TaskListInput, TaskPage>;
  stats: ProcedureDef<void, TaskStats>;
  listShoots: ProcedureDef<ShootListInput, { items: ShootItem[]; total: number }>;
  getWithRelations: ProcedureDef<{ id: Id }, TaskDetail>;
  flowRules: ProcedureDef<void, { railClosed?: boolean | null } | null>;
  updateStatus: ProcedureDef<{ id: Id; status: string }, unknown>;
  sendToInternalReview: ProcedureDef<{ id: Id }, unknown>;
  decideInternalReview: ProcedureDef<{ id: Id; versionId: string; qualityScore: number; exit: ReviewExit }, unknown>;
  requestRevision: ProcedureDef<{ id: Id; note: string }, unknown>;
  approveOnBehalfOfClient: ProcedureDef<{ id: Id; evidence: Evidence; versionId?: string }, unknown>;
  requestRevisionOnBehalfOfClient: ProcedureDef<{ id: Id; evidence: Evidence; versionId?: string }, unknown>;
  complete: ProcedureDef<{ id: Id }, unknown>;
  addComment: ProcedureDef<{ taskId: Id; comment: string; audience?: "internal" | "partner" }, unknown>;
  startTimer: ProcedureDef<{ taskId: Id }, unknown>;
  stopTimer: ProcedureDef<{ logId: Id }, StoppedTimer>;
  activeTimer: ProcedureDef<void, ActiveTimer | null>;
}

export interface ProfileProcedures {
  me: ProcedureDef<void, Profile>;
}

export interface IdentityProcedures {
  id: ProcedureDef<void, { id: string }>;
}
