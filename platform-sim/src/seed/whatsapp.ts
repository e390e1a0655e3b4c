import type { WaConversation, WaMessage } from "../types.ts";
import { HOUR, MINUTE } from "../util.ts";

let n = 0;
function msg(now: Date, ago: number, m: Partial<WaMessage> & Pick<WaMessage, "direction">): WaMessage {
  return {
    id: `wam_${++n}`,
    type: "text",
    body: null,
    templateName: null,
    mediaUrl: null,
    status: m.direction === "outbound" ? "read" : null,
    sentByName: m.direction === "outbound" ? "Murat Kaya" : null,
    createdAt: new Date(now.getTime() - ago),
    ...m,
  };
}

export function seedWhatsapp(now: Date): WaConversation[] {
  n = 0;
  return [
    {
      id: "wa_1", customerName: "Ayşe Yılmaz (Nova Kozmetik)", phone: "+90 532 111 22 33", unreadCount: 2,
      messages: [
        msg(now, 26 * HOUR, { direction: "outbound", type: "template", templateName: "cekim_hatirlatma", body: null }),
        msg(now, 25 * HOUR, { direction: "inbound", body: "Merhaba, yarınki çekim saat kaçta?" }),
        msg(now, 24.5 * HOUR, { direction: "outbound", body: "Merhaba Ayşe Hanım, 10:00'da stüdyodayız.", status: "read" }),
        msg(now, 3 * HOUR, { direction: "outbound", body: "Fotoğrafların ilk seçkisi hazır.", status: "delivered" }),
        msg(now, 2 * HOUR + 5 * MINUTE, { direction: "inbound", body: "Harika, bakıyorum." }),
        msg(now, 2 * HOUR, { direction: "inbound", type: "image", mediaUrl: "https://media.melvora.invalid/wa/ornek.jpg", body: null }),
      ],
    },
    {
      id: "wa_2", customerName: "Kuzey Otel — Rezervasyon", phone: "+90 216 555 44 11", unreadCount: 0,
      messages: [
        msg(now, 31 * HOUR, { direction: "inbound", body: "Drone çekimi için otel yönetiminden izin aldık." }),
        msg(now, 30 * HOUR, { direction: "outbound", body: "Teşekkürler, planlamaya ekledik.", status: "read" }),
        msg(now, 29 * HOUR, { direction: "outbound", type: "template", templateName: "teklif_bilgilendirme", status: "delivered" }),
      ],
    },
    {
      id: "wa_3", customerName: "Mehmet Öz", phone: "+90 555 987 65 43", unreadCount: 1,
      messages: [
        msg(now, 23 * HOUR + 50 * MINUTE, { direction: "inbound", body: "Teklif dosyasını tekrar gönderebilir misiniz?" }),
        msg(now, 23 * HOUR + 40 * MINUTE, { direction: "outbound", type: "document", mediaUrl: "https://media.melvora.invalid/wa/teklif.pdf", body: null, status: "failed" }),
        msg(now, 23 * HOUR + 30 * MINUTE, { direction: "outbound", body: "Tekrar gönderiyorum.", status: "sent" }),
      ],
    },
    {
      id: "wa_4", customerName: "Ege Zeytinyağları — Satın Alma", phone: "+90 266 312 00 00", unreadCount: 0,
      messages: [
        msg(now, 5 * HOUR, { direction: "outbound", type: "template", templateName: "fatura_hatirlatma", status: "queued" }),
      ],
    },
  ];
}
