import { fail } from "../codec.ts";
import { id, num, object, oneOf, optBool, optId, optNum, optOneOf, optStr, str } from "../input.ts";
import type { Ctx, Registry } from "../rpc.ts";
import { newId } from "../state.ts";
import type { State, Task, User } from "../types.ts";
import { istanbulParts } from "../util.ts";
import {
  CREATIVE_TRACK, PRODUCTION_TRACK, PRODUCTION_TYPES, reviewAbilities, trackOf, transitionCheck,
  deciderCheck, type RefusalReason, type RuleInput,
} from "../../../contract/task-rules.ts";

/** Turkish text for a refusal, with the reason code kept in the error's data. */
const REFUSALS: Record<RefusalReason, string> = {
  internal_breakdown: "Bir iş kırılımının alt görevi onay sürecine giremez.",
  self_retraction: "Müşteri onayındaki kendi işinizi geri çekemezsiniz.",
  not_assignee: "Bu görevi yalnızca atanan kişi ya da onay yetkilisi iç onaya gönderebilir.",
  approval_required: "Bu işlem için onay yetkisi gerekiyor.",
  self_approval: "Kendi işinizi onaya gönderemez ya da onaylayamazsınız.",
  decision_skipped: "İş, onay kararı verilmeden tamamlanamaz.",
  self_closure: "Kendi teslim ettiğiniz işi tamamlayamazsınız.",
  self_decision: "Kendi işiniz hakkında karar veremezsiniz.",
};

const REVIEW_ENTRY_STATUSES = ["internal_review", "client_review", "approved"];
const ALL_STATUSES = [...new Set([...PRODUCTION_TRACK, ...CREATIVE_TRACK, "cancelled"])];
const PRIORITIES = ["low", "medium", "high", "urgent"] as const;
const CHANNELS = ["whatsapp", "phone", "email", "in_person"] as const;
const REASONS = ["customer_waived", "agency_account", "other"] as const;

const statusOf = (t: Task) => t.status ?? "todo";
const typeOf = (t: Task) => t.taskType ?? "general";
const closed = (t: Task) => statusOf(t) === "done" || statusOf(t) === "cancelled";

const canSee = (t: Task, u: User) => u.canApprove || t.assignedTo === u.id;
const canUpdate = (t: Task, u: User) => u.canApprove || t.assignedTo === u.id;

/** What the workflow rules know of a stored task and of the user asking. */
export function ruleInput(state: State, t: Task, user: User): RuleInput {
  const parent = t.parentTaskId ? state.tasks.find((p) => p.id === t.parentTaskId) : undefined;
  return {
    taskType: typeOf(t),
    status: statusOf(t),
    assignedTo: t.assignedTo,
    currentVersionSubmittedBy: t.currentVersionSubmittedBy,
    parentTaskType: parent ? typeOf(parent) : null,
    callerId: user.id,
    canApprove: user.canApprove,
  };
}

export function taskView(state: State, t: Task) {
  const project = t.projectId ? state.projects.find((p) => p.id === t.projectId) : undefined;
  const assignee = t.assignedTo ? state.users.find((u) => u.id === t.assignedTo) : undefined;
  const parent = t.parentTaskId ? state.tasks.find((p) => p.id === t.parentTaskId) : undefined;
  const { status, priority, taskType, ...rest } = t;
  return {
    ...rest,
    // Absent values stay absent: the client applies its own defaults.
    ...(status !== undefined ? { status } : {}),
    ...(priority !== undefined ? { priority } : {}),
    ...(taskType !== undefined ? { taskType } : {}),
    projectName: project?.name ?? null,
    projectIsHouse: project?.isHouse ?? false,
    customerName: project?.customerName ?? null,
    assignedToName: assignee?.name ?? null,
    parentTaskType: parent ? typeOf(parent) : null,
    parentTaskTitle: parent?.title ?? null,
    subtaskCount: state.tasks.filter((s) => s.parentTaskId === t.id).length,
  };
}

function findTask(ctx: Ctx, taskId: string, forUpdate = false): Task {
  const t = ctx.state.tasks.find((x) => x.id === taskId);
  if (!t) throw fail("NOT_FOUND", "Görev bulunamadı");
  if (!canSee(t, ctx.user)) throw fail("FORBIDDEN", "Bu görevi görme yetkiniz yok");
  if (forUpdate && !canUpdate(t, ctx.user)) throw fail("FORBIDDEN", "Bu görevi değiştirme yetkiniz yok");
  return t;
}

const refuse = (reason: RefusalReason) => fail("FORBIDDEN", REFUSALS[reason], { reason });

function setStatus(ctx: Ctx, t: Task, status: string, kind: string, detail: Record<string, unknown> = {}) {
  const from = statusOf(t);
  t.status = status;
  t.updatedAt = ctx.now;
  if (status === "done") t.completedAt = ctx.now;
  else if (from === "done") t.completedAt = null;
  ctx.state.taskEvents.push({ taskId: t.id, userId: ctx.user.id, kind, detail: { from, to: status, ...detail }, at: ctx.now });
}

function notify(ctx: Ctx, userIds: (string | null)[], type: string, title: string, t: Task) {
  for (const userId of new Set(userIds)) {
    if (!userId || userId === ctx.user.id) continue;
    ctx.state.notifications.unshift({
      id: newId(ctx.state, "ntf"), userId, type, title, message: t.title, link: `/dashboard/tasks/${t.id}`,
      isRead: false, readAt: null, createdAt: ctx.now,
    });
  }
}

function addComment(ctx: Ctx, t: Task, text: string, audience: "internal" | "partner") {
  const c = { id: newId(ctx.state, "cmt"), taskId: t.id, userId: ctx.user.id, comment: text, audience, createdAt: ctx.now };
  ctx.state.comments.push(c);
  return c;
}

function commentView(state: State, c: State["comments"][number]) {
  const author = c.userId ? state.users.find((u) => u.id === c.userId) : undefined;
  return { ...c, userName: author?.name ?? null, userImage: author?.image ?? null };
}

function evidence(o: Record<string, unknown>, key: string) {
  const e = object(o[key]);
  const channel = oneOf(e, "channel", CHANNELS);
  const note = str(e, "note").trim();
  if ([...note].length > 1000) throw fail("BAD_REQUEST", "Müşterinin cevabı en fazla 1000 karakter olabilir", { field: "note" });
  return { channel, note };
}

function checkVersion(t: Task, versionId: string | undefined) {
  if (versionId !== undefined && versionId !== t.currentVersionId) {
    throw fail("CONFLICT", "İşin sürümü değişti; sayfayı yenileyip tekrar deneyin.");
  }
}

const minutesOf = (state: State, taskId: string) =>
  state.timeLogs.filter((l) => l.taskId === taskId && l.minutes !== null).reduce((s, l) => s + (l.minutes ?? 0), 0);

function sortForList(a: Task, b: Task) {
  const ca = closed(a) ? 1 : 0;
  const cb = closed(b) ? 1 : 0;
  if (ca !== cb) return ca - cb;
  const da = a.dueDate?.getTime() ?? Number.POSITIVE_INFINITY;
  const db = b.dueDate?.getTime() ?? Number.POSITIVE_INFINITY;
  return da - db || a.id.localeCompare(b.id);
}

export const procedures: Registry = {
  "tasks.list": {
    handler: (input, { state, user }) => {
      const o = object(input, true);
      const status = optStr(o, "status") ?? "all";
      const priority = optOneOf(o, "priority", PRIORITIES);
      const page = optNum(o, "page", 1, { min: 1, int: true });
      const limit = optNum(o, "limit", 20, { min: 1, max: 100, int: true });
      const search = optStr(o, "search", { max: 200 })?.trim().toLocaleLowerCase("tr");
      const projectId = optId(o, "projectId");
      let items = state.tasks.filter((t) => canSee(t, user));
      if (status !== "all") items = items.filter((t) => statusOf(t) === status);
      if (priority) items = items.filter((t) => (t.priority ?? "medium") === priority);
      if (projectId) items = items.filter((t) => t.projectId === projectId);
      if (search) items = items.filter((t) => t.title.toLocaleLowerCase("tr").includes(search));
      items.sort(sortForList);
      const total = items.length;
      return {
        items: items.slice((page - 1) * limit, page * limit).map((t) => taskView(state, t)),
        total, page, limit, totalPages: Math.max(1, Math.ceil(total / limit)),
      };
    },
  },

  "tasks.stats": {
    handler: (_i, { state, user, now }) => {
      const mine = state.tasks.filter((t) => canSee(t, user));
      const today = istanbulParts(now).dateKey;
      return {
        total: mine.length,
        active: mine.filter((t) => !closed(t)).length,
        doneToday: mine.filter((t) => statusOf(t) === "done" && t.completedAt && istanbulParts(t.completedAt).dateKey === today).length,
        overdue: mine.filter((t) => !closed(t) && t.dueDate && t.dueDate < now).length,
        inReview: mine.filter((t) => ["internal_review", "client_review"].includes(statusOf(t))).length,
      };
    },
  },

  "tasks.listShoots": {
    handler: (input, { state, user }) => {
      const o = object(input, true);
      const status = optStr(o, "status");
      const limit = optNum(o, "limit", 50, { min: 1, max: 200, int: true });
      const all = optBool(o, "includeAllAssignees", false);
      let items = state.tasks.filter((t) => PRODUCTION_TYPES.includes(typeOf(t)) && (all || t.assignedTo === user.id));
      items = status ? items.filter((t) => statusOf(t) === status) : items.filter((t) => !closed(t));
      items.sort(sortForList);
      return {
        items: items.slice(0, limit).map((t) => {
          const v = taskView(state, t);
          return {
            id: v.id, title: v.title, status: statusOf(t), taskType: typeOf(t), customerName: v.customerName,
            projectName: v.projectName, dueDate: v.dueDate, assignedTo: v.assignedTo, assignedToName: v.assignedToName,
            locationName: v.locationName, locationLat: v.locationLat, locationLng: v.locationLng,
          };
        }),
        total: items.length,
      };
    },
  },

  "tasks.getWithRelations": {
    handler: (input, ctx) => {
      const t = findTask(ctx, id(object(input), "id"));
      const { state, user } = ctx;
      const userName = (uid: string) => state.users.find((u) => u.id === uid)?.name ?? null;
      return {
        task: taskView(state, t),
        comments: state.comments
          .filter((c) => c.taskId === t.id)
          .sort((a, b) => a.createdAt.getTime() - b.createdAt.getTime())
          .map((c) => commentView(state, c)),
        attachments: state.attachments.filter((a) => a.taskId === t.id).map((a) => ({ ...a, name: a.fileName })),
        timeLogs: state.timeLogs
          .filter((l) => l.taskId === t.id)
          .sort((a, b) => b.startedAt.getTime() - a.startedAt.getTime())
          .map((l) => ({ ...l, userName: userName(l.userId), isRunning: l.endedAt === null })),
        subtasks: state.tasks.filter((s) => s.parentTaskId === t.id).map((s) => taskView(state, s)),
        permissions: { canUpdate: canUpdate(t, user), canApprove: user.canApprove },
        reviewAbilities: reviewAbilities(ruleInput(state, t, user)),
      };
    },
  },

  "tasks.flowRules": { handler: (_i, { state }) => ({ railClosed: state.flowRules.railClosed }) },

  "tasks.updateStatus": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "id"), true);
      const target = oneOf(o, "status", ALL_STATUSES);
      if (target !== "cancelled" && !trackOf(typeOf(t)).includes(target)) {
        throw fail("BAD_REQUEST", "Bu görev türü için geçersiz durum", { status: target });
      }
      if (target === "cancelled" && !ctx.user.canApprove) throw refuse("approval_required");
      if (statusOf(t) === target) return taskView(ctx.state, t);
      if (closed(t) && !ctx.user.canApprove) throw refuse("approval_required");
      const verdict = transitionCheck(ruleInput(ctx.state, t, ctx.user), target, ctx.state.flowRules.railClosed);
      if (!verdict.allowed) throw refuse(verdict.reason);
      // Reviews are entered and decided only through their own actions, which record the
      // version, the decision and the customer's evidence; a bare status change would skip them.
      if (REVIEW_ENTRY_STATUSES.includes(target)) {
        throw fail("CONFLICT", "Bu duruma yalnızca onay akışıyla geçilebilir.", { status: target });
      }
      setStatus(ctx, t, target, "status_changed");
      return taskView(ctx.state, t);
    },
  },

  "tasks.sendToInternalReview": {
    mutates: true,
    handler: (input, ctx) => {
      const t = findTask(ctx, id(object(input), "id"), true);
      if (typeOf(t) === "ad_plan") throw fail("FORBIDDEN", "Reklam planı web panelinden teslim edilir ve onaylanır.");
      if (!["todo", "in_progress"].includes(statusOf(t))) throw fail("CONFLICT", "Görev bu durumdan iç onaya gönderilemez");
      const verdict = transitionCheck(ruleInput(ctx.state, t, ctx.user), "internal_review", ctx.state.flowRules.railClosed);
      if (!verdict.allowed) throw refuse(verdict.reason);
      const n = ctx.state.taskEvents.filter((e) => e.taskId === t.id && e.kind === "sent_to_internal_review").length + 1;
      t.currentVersionId = `ver_${t.id}_${Date.now().toString(36)}_${n}`;
      t.currentVersionSubmittedBy = ctx.user.id;
      setStatus(ctx, t, "internal_review", "sent_to_internal_review", { versionId: t.currentVersionId });
      notify(ctx, ctx.state.users.filter((u) => u.canApprove).map((u) => u.id), "task_internal_review", "İç onay bekleyen iş", t);
      return taskView(ctx.state, t);
    },
  },

  "tasks.decideInternalReview": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "id"));
      if (statusOf(t) !== "internal_review") throw fail("CONFLICT", "Görev iç onayda değil");
      const rt = ruleInput(ctx.state, t, ctx.user);
      const decider = deciderCheck(rt);
      if (!decider.allowed) throw refuse(decider.reason);
      const approve = transitionCheck(rt, "approved", false);
      if (!approve.allowed) throw refuse(approve.reason);
      if (!t.currentVersionId) {
        throw fail("PRECONDITION_FAILED", "Bu iş sürümsüz teslim edilmiş; karar için işi Devam Ediyor'a alıp yeniden teslim edin.");
      }
      checkVersion(t, id(o, "versionId"));
      const qualityScore = num(o, "qualityScore", { min: 1, max: 5, int: true });
      const exit = object(o.exit);
      const kind = oneOf(exit, "kind", ["send_to_customer", "customer_already_approved", "approve_without_asking"] as const);
      const project = t.projectId ? ctx.state.projects.find((p) => p.id === t.projectId) : undefined;
      const hasCustomer = !!project && !project.isHouse;
      const detail: Record<string, unknown> = { qualityScore, exit: kind, versionId: t.currentVersionId };
      if (kind === "send_to_customer") {
        if (!hasCustomer) throw fail("BAD_REQUEST", "Bu işin soracak bir müşterisi yok; müşteriye sormadan onaylayın.");
        setStatus(ctx, t, "client_review", "review_decided", detail);
        notify(ctx, [t.assignedTo], "task_client_review", "Müşteriye gönderildi", t);
      } else if (kind === "customer_already_approved") {
        if (!hasCustomer) throw fail("BAD_REQUEST", "Bu işin soracak bir müşterisi yok; müşteriye sormadan onaylayın.");
        detail.evidence = evidence(exit, "evidence");
        setStatus(ctx, t, "approved", "review_decided", detail);
        notify(ctx, [t.assignedTo], "task_approved", "İş onaylandı", t);
      } else {
        detail.reason = oneOf(exit, "reason", REASONS);
        const note = optStr(exit, "note", { max: 1000 })?.trim();
        if (detail.reason === "other" && !note) throw fail("BAD_REQUEST", "Neden müşteriye sorulmadığını yazın", { field: "note" });
        if (note) detail.note = note;
        setStatus(ctx, t, "approved", "review_decided", detail);
        notify(ctx, [t.assignedTo], "task_approved", "İş onaylandı", t);
      }
      return taskView(ctx.state, t);
    },
  },

  "tasks.requestRevision": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "id"));
      const note = str(o, "note", { max: 1000 }).trim();
      if (!reviewAbilities(ruleInput(ctx.state, t, ctx.user)).staffRevision) {
        const d = deciderCheck(ruleInput(ctx.state, t, ctx.user));
        throw d.allowed ? fail("CONFLICT", "Görev incelemede değil") : refuse(d.reason);
      }
      setStatus(ctx, t, "in_progress", "revision_requested", { note });
      addComment(ctx, t, note, "internal");
      notify(ctx, [t.assignedTo], "task_revision_requested", "Düzeltme istendi", t);
      return taskView(ctx.state, t);
    },
  },

  "tasks.approveOnBehalfOfClient": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "id"));
      const ev = evidence(o, "evidence");
      if (!reviewAbilities(ruleInput(ctx.state, t, ctx.user)).relayApproval) {
        if (statusOf(t) !== "client_review") throw fail("CONFLICT", "Görev müşteri onayında değil");
        const v = transitionCheck(ruleInput(ctx.state, t, ctx.user), "approved", false);
        throw refuse(v.allowed ? "approval_required" : v.reason);
      }
      checkVersion(t, optId(o, "versionId"));
      setStatus(ctx, t, "approved", "client_approval_relayed", { evidence: ev });
      notify(ctx, [t.assignedTo], "task_approved", "Müşteri onayı işlendi", t);
      return taskView(ctx.state, t);
    },
  },

  "tasks.requestRevisionOnBehalfOfClient": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "id"));
      const ev = evidence(o, "evidence");
      if (!reviewAbilities(ruleInput(ctx.state, t, ctx.user)).relayRevision) {
        if (statusOf(t) !== "client_review") throw fail("CONFLICT", "Görev müşteri onayında değil");
        throw refuse("approval_required");
      }
      checkVersion(t, optId(o, "versionId"));
      setStatus(ctx, t, "in_progress", "client_revision_relayed", { evidence: ev });
      addComment(ctx, t, `Müşteri düzeltme istedi (${ev.channel}): ${ev.note}`, "internal");
      notify(ctx, [t.assignedTo], "task_revision_requested", "Müşteri düzeltme istedi", t);
      return taskView(ctx.state, t);
    },
  },

  "tasks.complete": {
    mutates: true,
    handler: (input, ctx) => {
      const t = findTask(ctx, id(object(input), "id"), true);
      if (typeOf(t) === "ad_plan") throw fail("FORBIDDEN", "Reklam planı web panelinden teslim edilir ve onaylanır.");
      if (closed(t)) throw fail("CONFLICT", "Görev zaten kapalı");
      const verdict = transitionCheck(ruleInput(ctx.state, t, ctx.user), "done", ctx.state.flowRules.railClosed);
      if (!verdict.allowed) throw refuse(verdict.reason);
      setStatus(ctx, t, "done", "completed");
      return taskView(ctx.state, t);
    },
  },

  "tasks.addComment": {
    mutates: true,
    handler: (input, ctx) => {
      const o = object(input);
      const t = findTask(ctx, id(o, "taskId"));
      const text = str(o, "comment", { max: 5000 }).trim();
      const audience = optOneOf(o, "audience", ["internal", "partner"] as const) ?? "internal";
      if (audience === "partner" && !t.assignedExternalProfileId) {
        throw fail("BAD_REQUEST", "Bu görev bir partnere atanmamış; yorum partnere gösterilemez.");
      }
      return commentView(ctx.state, addComment(ctx, t, text, audience));
    },
  },

  "tasks.startTimer": {
    mutates: true,
    handler: (input, ctx) => {
      const t = findTask(ctx, id(object(input), "taskId"));
      if (t.assignedTo !== ctx.user.id) throw fail("FORBIDDEN", "Sayacı yalnızca göreve atanan kişi başlatabilir.");
      if (closed(t)) throw fail("CONFLICT", "Kapalı bir görevde sayaç başlatılamaz.");
      const running = ctx.state.timeLogs.find((l) => l.userId === ctx.user.id && l.endedAt === null);
      if (running) {
        const title = ctx.state.tasks.find((x) => x.id === running.taskId)?.title ?? "başka bir görev";
        throw fail("CONFLICT", `Zaten çalışan bir sayacınız var: ${title}`, { logId: running.id });
      }
      const log = { id: newId(ctx.state, "log"), taskId: t.id, userId: ctx.user.id, startedAt: ctx.now, endedAt: null, minutes: null, description: null };
      ctx.state.timeLogs.push(log);
      return log;
    },
  },

  "tasks.stopTimer": {
    mutates: true,
    handler: (input, ctx) => {
      const logId = id(object(input), "logId");
      const log = ctx.state.timeLogs.find((l) => l.id === logId && l.userId === ctx.user.id);
      if (!log) throw fail("NOT_FOUND", "Sayaç bulunamadı");
      if (log.endedAt !== null) throw fail("CONFLICT", "Sayaç zaten durdurulmuş");
      log.endedAt = ctx.now;
      log.minutes = Math.max(0, Math.round((ctx.now.getTime() - log.startedAt.getTime()) / 60_000));
      return { ...log };
    },
  },

  "tasks.activeTimer": {
    handler: (_i, { state, user }) => {
      const log = state.timeLogs.find((l) => l.userId === user.id && l.endedAt === null);
      if (!log) return null;
      const t = state.tasks.find((x) => x.id === log.taskId);
      return {
        id: log.id, taskId: log.taskId, taskTitle: t?.title ?? "", startedAt: log.startedAt,
        estimatedMinutes: t?.estimatedMinutes ?? null, totalMinutes: minutesOf(state, log.taskId),
      };
    },
  },
};
