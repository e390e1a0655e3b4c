// Turkish labels of the platform's vocabulary. A value the table does not know is shown with
// each word capitalised ("on_hold" → "On Hold"), so a new server value never shows raw.

/** "on_hold" / "on-hold" → "On Hold". */
export function capitalizeWords(value: string): string {
  return value
    .split(/[_-]+/)
    .filter((w) => w !== "")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");
}

function labeler(table: Record<string, string>, fallback?: string) {
  return (value: string | null | undefined): string => {
    const v = value || fallback;
    if (!v) return "";
    return Object.prototype.hasOwnProperty.call(table, v) ? table[v]! : capitalizeWords(v);
  };
}

export const TASK_STATUS_LABELS: Record<string, string> = {
  todo: "Yapılacak",
  in_progress: "Devam Ediyor",
  internal_review: "İç Onay",
  client_review: "Müşteri Onayı",
  approved: "Onaylandı",
  planned: "Planlandı",
  shooting: "Çekiliyor",
  wrapped: "Çekildi",
  transferred: "Aktarıldı",
  done: "Tamamlandı",
  cancelled: "İptal Edildi",
};

export const TASK_TYPE_LABELS: Record<string, string> = {
  general: "Genel",
  shoot: "Çekim",
  video_production: "Video Prodüksiyon",
  field_work: "Saha Görevi",
  design: "Grafik Tasarım",
  copywriting: "İçerik Yazımı",
  social_content: "Sosyal Medya İçeriği",
  meeting: "Toplantı",
  review: "İnceleme/Onay",
  influencer_content: "Influencer İçeriği",
  ad_plan: "Reklam Planı",
};

export const PRIORITY_LABELS: Record<string, string> = {
  low: "Düşük",
  medium: "Orta",
  high: "Yüksek",
  urgent: "Acil",
};

export const ATTENDANCE_LABELS: Record<string, string> = {
  on_time: "Zamanında",
  late: "Geç",
  early_leave: "Erken çıkış",
  missed: "Gelmedi",
  leave: "İzinli",
  not_expected: "Tatil",
  flexible: "Esnek",
  off: "—",
};

export const LEAVE_STATUS_LABELS: Record<string, string> = {
  pending: "Bekliyor",
  approved: "Onaylı",
  rejected: "Reddedildi",
};

export const FEEDBACK_CATEGORY_LABELS: Record<string, string> = {
  bug: "Hata",
  feature_request: "Öneri",
  question: "Soru",
  not_working: "Çalışmıyor",
};

/** Missing task fields count as these values everywhere (rules and labels alike). */
export const TASK_DEFAULTS = { status: "todo", priority: "medium", type: "general" } as const;

export const taskStatusOf = (status: string | null | undefined): string => status || TASK_DEFAULTS.status;
/** Done or cancelled: no longer worked on, so never late and never among the active ones. */
export const isClosedTaskStatus = (status: string | null | undefined): boolean => {
  const s = taskStatusOf(status);
  return s === "done" || s === "cancelled";
};
export const taskPriorityOf = (priority: string | null | undefined): string => priority || TASK_DEFAULTS.priority;
export const taskTypeOf = (type: string | null | undefined): string => type || TASK_DEFAULTS.type;

export const taskStatusLabel = labeler(TASK_STATUS_LABELS, TASK_DEFAULTS.status);
export const taskTypeLabel = labeler(TASK_TYPE_LABELS, TASK_DEFAULTS.type);
export const priorityLabel = labeler(PRIORITY_LABELS, TASK_DEFAULTS.priority);
export const attendanceLabel = labeler(ATTENDANCE_LABELS);
export const leaveStatusLabel = labeler(LEAVE_STATUS_LABELS);
export const feedbackCategoryLabel = labeler(FEEDBACK_CATEGORY_LABELS);
