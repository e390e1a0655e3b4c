import type { Attachment, Comment, Task, TimeLog } from "../types.ts";
import { DAY, HOUR, MINUTE, istanbulAt } from "../util.ts";
import { PROJECT_IDS as P, USER_IDS as U } from "./users.ts";

type TaskSeed = Partial<Task> & Pick<Task, "id" | "title">;

function task(now: Date, seed: TaskSeed): Task {
  return {
    description: null,
    status: "todo",
    priority: "medium",
    taskType: "general",
    dueDate: null,
    completedAt: null,
    createdAt: new Date(now.getTime() - 10 * DAY),
    updatedAt: new Date(now.getTime() - 2 * DAY),
    projectId: null,
    parentTaskId: null,
    assignedTo: null,
    assignedExternalProfileId: null,
    currentVersionId: null,
    currentVersionSubmittedBy: null,
    estimatedMinutes: null,
    locationName: null,
    locationLat: null,
    locationLng: null,
    weatherSnapshot: null,
    weatherSnapshotAt: null,
    ...seed,
  };
}

export function seedTasks(now: Date): Task[] {
  const at = (days: number, hh = 18, mm = 0) => istanbulAt(now, days, hh, mm);
  return [
    // Production track
    task(now, {
      id: "1001", title: "Nova ürün çekimi — stüdyo", taskType: "shoot", status: "wrapped", priority: "high",
      projectId: P.nova, assignedTo: U.crew, dueDate: at(-1, 14), estimatedMinutes: 360,
      description: "Bahar serisi 12 ürün, beyaz fon ve lifestyle kareler.", locationName: "Kadıköy Stüdyo",
      locationLat: 40.9903, locationLng: 29.0275,
    }),
    task(now, {
      id: "1002", title: "Ege Zeytin bahçe çekimi", taskType: "shoot", status: "wrapped",
      projectId: P.ege, assignedTo: U.crew, dueDate: at(0, 10), estimatedMinutes: 480,
      description: "Hasat sahneleri, drone ile bahçe geçişleri.", locationName: "Ayvalık Zeytinlikleri",
      locationLat: 39.3105, locationLng: 26.6936,
    }),
    task(now, {
      id: "1003", title: "Röportaj çekimi — müşteri belirtilmemiş", taskType: "shoot", status: "wrapped",
      assignedTo: U.crew, priority: "low",
    }),
    task(now, {
      id: "1004", title: "Kuzey Otel drone çekimi", taskType: "shoot", status: "planned", priority: "high",
      projectId: P.kuzey, assignedTo: U.crew, dueDate: at(2, 7, 30), estimatedMinutes: 300,
      description: "Gün doğumu hava çekimleri ve otel cephesi.", locationName: "Kuzey Otel, Şile",
      locationLat: 41.1756, locationLng: 29.6128,
      weatherSnapshot: {
        droneScore: 62, droneLabel: "riskli", reasons: ["Rüzgar hızı 8.4 m/s — dikkatli uçuş önerilir (≥8 m/s)"],
        temperature: 14.2, windSpeed: 30.2, humidity: 71, cloudCover: 40,
      },
      weatherSnapshotAt: new Date(now.getTime() - 3 * HOUR),
    }),
    task(now, {
      id: "1005", title: "Kuzey Otel iç mekân çekimi", taskType: "field_work", status: "shooting",
      projectId: P.kuzey, assignedTo: U.crew, dueDate: at(0, 20), estimatedMinutes: 240,
      locationName: "Kuzey Otel, Şile", locationLat: 41.1756, locationLng: 29.6128,
    }),
    task(now, {
      id: "1006", title: "Nova backstage videosu", taskType: "shoot", status: "transferred",
      projectId: P.nova, assignedTo: U.crew, dueDate: at(-2),
    }),
    task(now, {
      id: "1007", title: "Ege Zeytin ürün çekimi (arşiv)", taskType: "shoot", status: "done",
      projectId: P.ege, assignedTo: U.crew, dueDate: at(-6), completedAt: new Date(now.getTime() - 5 * DAY),
    }),
    task(now, {
      id: "1008", title: "Çekim listesi ve ekipman kontrolü", taskType: "general", status: "in_progress",
      projectId: P.kuzey, parentTaskId: "1004", assignedTo: U.crew, dueDate: at(1, 17),
    }),
    task(now, {
      id: "1009", title: "Drone izin başvurusu", taskType: "review", status: "todo",
      projectId: P.kuzey, parentTaskId: "1004", assignedTo: U.approver, dueDate: at(1, 12),
    }),
    // Creative and general track
    task(now, {
      id: "1101", title: "Nova lansman afişi", taskType: "design", status: "todo", priority: "high",
      projectId: P.nova, assignedTo: U.designer, dueDate: at(3), estimatedMinutes: 240,
      description: "A2 afiş ve mağaza içi yönlendirme. Marka kılavuzundaki **bahar paleti** kullanılacak.",
    }),
    task(now, {
      id: "1102", title: "Ege Zeytin Instagram karuseli", taskType: "design", status: "in_progress",
      projectId: P.ege, assignedTo: U.designer, dueDate: at(1), estimatedMinutes: 120,
      description: "5 karelik hasat karuseli, metinler Zeynep'ten.",
    }),
    task(now, {
      id: "1103", title: "Nova ambalaj görselleri", taskType: "design", status: "internal_review", priority: "urgent",
      projectId: P.nova, assignedTo: U.designer, dueDate: at(0, 17),
      currentVersionId: "ver_1103_2", currentVersionSubmittedBy: U.designer, estimatedMinutes: 180,
    }),
    task(now, {
      id: "1104", title: "Kuzey Otel tanıtım filmi kurgusu", taskType: "video_production", status: "approved",
      projectId: P.kuzey, assignedTo: U.approver, dueDate: at(4), currentVersionId: "ver_1104_1",
      currentVersionSubmittedBy: U.approver, estimatedMinutes: 600,
    }),
    task(now, {
      id: "1105", title: "Ege Zeytin blog yazısı", taskType: "copywriting", status: "client_review",
      projectId: P.ege, assignedTo: U.designer, assignedExternalProfileId: "ext_metin_ajans",
      dueDate: at(2), currentVersionId: "ver_1105_1", currentVersionSubmittedBy: U.designer,
    }),
    task(now, {
      id: "1106", title: "Nova TikTok içerik serisi", taskType: "social_content", status: "client_review",
      projectId: P.nova, assignedTo: U.designer, dueDate: at(5), currentVersionId: "ver_1106_1",
      currentVersionSubmittedBy: U.designer,
    }),
    task(now, {
      id: "1107", title: "Nova Meta reklam planı", taskType: "ad_plan", status: "in_progress", priority: "high",
      projectId: P.nova, assignedTo: U.approver, dueDate: at(2),
    }),
    task(now, {
      id: "1108", title: "Afiş için ikon seti", taskType: "design", status: "todo",
      projectId: P.nova, parentTaskId: "1101", assignedTo: U.designer, dueDate: at(2),
    }),
    task(now, {
      id: "1109", title: "Fatura itirazını yanıtla", taskType: "general", status: "todo", priority: "urgent",
      assignedTo: U.crew, dueDate: at(-3), description: "Proje dışı, acil.",
    }),
    task(now, {
      id: "1110", title: "Ajans web sitesi kapak görseli", taskType: "design", status: "internal_review",
      projectId: P.house, assignedTo: U.designer, dueDate: at(6), currentVersionId: "ver_1110_1",
      currentVersionSubmittedBy: U.designer,
    }),
    task(now, {
      id: "1111", title: "Bülten metni (sürümsüz teslim)", taskType: "copywriting", status: "internal_review",
      assignedTo: U.writer, dueDate: at(-1),
    }),
    task(now, {
      id: "1112", title: "Haftalık planlama toplantısı", taskType: "meeting", status: "done",
      assignedTo: U.owner, dueDate: at(0, 10), completedAt: new Date(now.getTime() - 1 * HOUR),
    }),
    task(now, {
      id: "1113", title: "Influencer iş birliği içerikleri", taskType: "influencer_content", status: "cancelled",
      projectId: P.nova, assignedTo: U.designer, dueDate: at(-4),
    }),
    task(now, {
      id: "1114", title: "Kuzey Otel sunum dosyası kontrolü", taskType: "review", status: "in_progress", priority: "high",
      projectId: P.kuzey, assignedTo: U.approver, dueDate: at(-2),
    }),
    task(now, {
      id: "1115", title: "Ege Zeytin logo animasyonu", taskType: "design", status: "internal_review",
      projectId: P.ege, assignedTo: U.approver, dueDate: at(1), currentVersionId: "ver_1115_1",
      currentVersionSubmittedBy: U.approver,
    }),
    task(now, {
      id: "1116", title: "Etkinlik kapsamı planı", taskType: "event_coverage", status: "todo", priority: undefined,
      projectId: P.kuzey, assignedTo: null, dueDate: at(8),
    }),
    task(now, {
      id: "1117", title: "Menü metinleri", taskType: "copywriting", status: "in_progress", priority: "low",
      projectId: P.kuzey, assignedTo: U.writer, dueDate: at(1, 12), estimatedMinutes: 90,
    }),
  ].map((t) => {
    if (t.priority === undefined) delete t.priority;
    return t;
  });
}

export function seedComments(now: Date): Comment[] {
  const ago = (ms: number) => new Date(now.getTime() - ms);
  return [
    { id: "cmt_1", taskId: "1102", userId: U.approver, comment: "Renkleri marka paletine çekelim lütfen.", audience: "internal", createdAt: ago(5 * HOUR) },
    { id: "cmt_2", taskId: "1102", userId: U.designer, comment: "Tamamdır, akşama güncel hali gelir.", audience: "internal", createdAt: ago(4 * HOUR) },
    { id: "cmt_3", taskId: "1103", userId: U.designer, comment: "İkinci sürüm yüklendi: kutu arka yüzü düzeltildi.", audience: "internal", createdAt: ago(2 * HOUR) },
    { id: "cmt_4", taskId: "1105", userId: U.approver, comment: "Metin ortağımızla paylaşıldı.", audience: "partner", createdAt: ago(DAY) },
    { id: "cmt_5", taskId: "1105", userId: null, comment: "Müşteri telefonda olumlu dönüş verdi.", audience: "internal", createdAt: ago(20 * HOUR) },
  ];
}

export function seedAttachments(now: Date): Attachment[] {
  const base = "https://media.melvora.invalid/demo";
  return [
    { id: "att_1", taskId: "1103", fileName: "ambalaj-v2.pdf", url: `${base}/ambalaj-v2.pdf`, size: 4_718_592, mimeType: "application/pdf", processingFailed: false, createdAt: new Date(now.getTime() - 2 * HOUR) },
    { id: "att_2", taskId: "1103", fileName: "on-yuz.png", url: `${base}/on-yuz.png`, size: 845_312, mimeType: "image/png", processingFailed: false, createdAt: new Date(now.getTime() - 2 * HOUR) },
    { id: "att_3", taskId: "1103", fileName: "notlar.txt", url: `${base}/notlar.txt`, size: 512, mimeType: "text/plain", processingFailed: false, createdAt: new Date(now.getTime() - 3 * HOUR) },
    { id: "att_4", taskId: "1102", fileName: "karusel-taslak.mov", url: `${base}/karusel-taslak.mov`, size: 12_582_912, mimeType: "video/quicktime", processingFailed: true, createdAt: new Date(now.getTime() - DAY) },
  ];
}

export function seedTimeLogs(now: Date): TimeLog[] {
  const ago = (ms: number) => new Date(now.getTime() - ms);
  const done = (id: string, taskId: string, userId: string, startAgo: number, minutes: number, description: string | null): TimeLog => ({
    id, taskId, userId, startedAt: ago(startAgo), endedAt: new Date(now.getTime() - startAgo + minutes * MINUTE), minutes, description,
  });
  return [
    // running timers
    { id: "log_run_elif", taskId: "1102", userId: U.designer, startedAt: ago(72 * MINUTE), endedAt: null, minutes: null, description: null },
    { id: "log_run_burak", taskId: "1005", userId: U.crew, startedAt: ago(47 * MINUTE), endedAt: null, minutes: null, description: null },
    // finished ones; 1102 runs over its 120-minute estimate
    done("log_1", "1102", U.designer, 2 * DAY, 95, "İlk taslak"),
    done("log_2", "1102", U.designer, DAY + 3 * HOUR, 40, "Renk düzeltmeleri"),
    done("log_3", "1102", U.approver, DAY, 15, null),
    done("log_4", "1103", U.designer, 3 * DAY, 120, "Ön yüz"),
    done("log_5", "1103", U.designer, 2 * DAY, 60, "Arka yüz"),
    done("log_6", "1103", U.designer, DAY, 45, "Düzeltmeler"),
    done("log_7", "1103", U.designer, 20 * HOUR, 30, "Son kontroller"),
    done("log_8", "1103", U.designer, 6 * HOUR, 20, "Export"),
    done("log_9", "1103", U.designer, 5 * HOUR, 10, null),
    done("log_10", "1005", U.crew, DAY, 180, "Kurulum"),
  ];
}
