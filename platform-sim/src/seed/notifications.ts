import type { Notification } from "../types.ts";
import { DAY, HOUR, MINUTE } from "../util.ts";

interface NoteSeed {
  type: string;
  title: string;
  message?: string;
  link?: string;
  ago: number;
  read?: boolean;
}

// Every tone and icon of the lists, read and unread, with path links, absolute links and none.
const COMMON: NoteSeed[] = [
  { type: "task_internal_review", title: "İç onay bekleyen iş", message: "Nova ambalaj görselleri iç onaya gönderildi.", link: "/dashboard/tasks/1103", ago: 20 * 1000 },
  { type: "task_assigned", title: "Yeni görev atandı", message: "Nova lansman afişi size atandı.", link: "/dashboard/tasks/1101", ago: 7 * MINUTE },
  { type: "task_revision_requested", title: "Düzeltme istendi", message: "Ege Zeytin Instagram karuseli için düzeltme talebi var.", link: "/dashboard/tasks/1102", ago: 48 * MINUTE },
  { type: "task_due", title: "Bitiş tarihi yaklaşıyor", message: "Nova ürün çekimi — stüdyo yarın bitiyor.", link: "/dashboard/tasks/1001", ago: 3 * HOUR },
  { type: "task_approved", title: "İş onaylandı", message: "Kuzey Otel tanıtım filmi kurgusu onaylandı.", link: "/dashboard/tasks/1104/files", ago: 5 * HOUR, read: true },
  { type: "invoice_overdue", title: "Vadesi geçmiş fatura", message: "Kuzey Otel faturası 12 gün gecikti.", link: "https://portal.melvora.invalid/faturalar/2024-118", ago: 9 * HOUR },
  { type: "payment_received", title: "Ödeme alındı", message: "Ege Zeytinyağları A.Ş. 48.000 ₺ ödedi.", ago: 26 * HOUR, read: true },
  { type: "leave_requested", title: "İzin talebi", message: "Burak Şahin 3 günlük izin istedi.", link: "/dashboard/leave", ago: 2 * DAY },
  { type: "task_published", title: "Paylaşım yayında", message: "Nova TikTok içeriği yayınlandı.", link: "/portal/tasks/1106", ago: 3 * DAY, read: true },
  { type: "project_update", title: "Proje güncellendi", message: "Kuzey Otel Tanıtım Filmi takvimi değişti.", ago: 4 * DAY, read: true },
  { type: "task_rejected", title: "İş reddedildi", ago: 5 * DAY, read: true },
  { type: "system", title: "Planlı bakım", message: "Cumartesi 02:00–03:00 arasında kısa kesinti olabilir.", ago: 9 * DAY, read: true },
  { type: "brand_suggestion_pending", title: "Marka önerisi bekliyor", message: "Nova için yeni slogan önerileri hazır.", link: "/dashboard", ago: 10 * DAY, read: true },
  { type: "wordpress_site_offline", title: "Site erişilemiyor", message: "egezeytin.com.tr yanıt vermiyor.", link: "https://egezeytin.invalid/", ago: 11 * DAY, read: true },
  { type: "custom_future_type", title: "Yeni tür bildirim", message: "Bilinmeyen türler zil simgesiyle gösterilir.", ago: 12 * DAY, read: true },
];

export function seedNotifications(now: Date, userIds: string[]): Notification[] {
  const out: Notification[] = [];
  let n = 1;
  for (const userId of userIds) {
    for (const s of COMMON) {
      const createdAt = new Date(now.getTime() - s.ago);
      const note: Notification = {
        id: `ntf_${n++}`,
        userId,
        type: s.type,
        title: s.title,
        isRead: s.read ?? false,
        readAt: s.read ? new Date(createdAt.getTime() + 30 * MINUTE) : null,
        createdAt,
      };
      if (s.message !== undefined) note.message = s.message;
      if (s.link !== undefined) note.link = s.link;
      out.push(note);
    }
  }
  return out;
}
