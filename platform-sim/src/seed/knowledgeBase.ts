import type { KbArticle, KbCategory } from "../types.ts";
import { DAY } from "../util.ts";

const CATEGORIES: KbCategory[] = [
  { id: "kbc_cekim", name: "Çekim ve Saha", slug: "cekim-ve-saha", description: "Çekim hazırlığı, ekipman, drone kuralları" },
  { id: "kbc_tasarim", name: "Tasarım", slug: "tasarim", description: "Marka kılavuzları ve teslim formatları" },
  { id: "kbc_surec", name: "Süreçler", slug: "surecler", description: "Onay akışı, müşteri iletişimi" },
  { id: "kbc_ik", name: "İnsan Kaynakları", slug: "insan-kaynaklari", description: "İzin, mesai, yan haklar" },
];

interface Seed {
  title: string;
  category: string;
  tags: string[];
  pinned?: boolean;
  body: string;
}

const SEEDS: Seed[] = [
  { title: "Drone uçuşu öncesi kontrol listesi", category: "kbc_cekim", tags: ["drone", "güvenlik", "checklist"], pinned: true,
    body: "Uçuştan önce **hava durumunu** ve izinleri kontrol edin.\n\n1. Rüzgar 8 m/s altında mı?\n2. Pil seviyeleri %100 mü?\n3. SHGM izni alındı mı?\n\n| Ölçü | Sınır |\n|---|---|\n| Rüzgar | 10.7 m/s |\n| Görüş | 1 km |" },
  { title: "Kart boşaltma ve yedekleme", category: "kbc_cekim", tags: ["medya", "yedek"], pinned: true,
    body: "Kartı **Medya Aktarımı** ekranından boşaltın; aktarım doğrulanmadan kartı biçimlendirmeyin.\n\n- Taşı modunda kaynak dosyalar doğrulamadan sonra silinir.\n- Kopyala modunda kartta kalır." },
  { title: "Stüdyo ışık kurulumu", category: "kbc_cekim", tags: ["ışık", "stüdyo"], body: "Üç nokta ışık düzeni: ana ışık, dolgu ve arka ışık." },
  { title: "Saha çekiminde müşteri ile iletişim", category: "kbc_cekim", tags: ["müşteri"], body: "Çekim günü müşteri temsilcisini sabah bilgilendirin." },
  { title: "Video dosya adlandırma", category: "kbc_cekim", tags: ["medya", "adlandırma"], body: "`YYMMDD Görev - Kart` biçimi kullanılır." },
  { title: "Marka kılavuzu: Nova Kozmetik", category: "kbc_tasarim", tags: ["nova", "marka"], body: "Bahar paleti: #F4C7C3, #FCE8E6. Logo çevresinde en az 16 px boşluk." },
  { title: "Sosyal medya boyutları", category: "kbc_tasarim", tags: ["sosyal medya", "format", "instagram"], pinned: true,
    body: "- Instagram gönderi: 1080 × 1350\n- Hikâye: 1080 × 1920\n- TikTok: 1080 × 1920" },
  { title: "Baskı dosyası teslimi", category: "kbc_tasarim", tags: ["baskı", "pdf"], body: "CMYK, 3 mm taşma payı, fontlar eğrilere çevrilmiş PDF." },
  { title: "Tasarım dosyalarının arşivlenmesi", category: "kbc_tasarim", tags: ["arşiv"], body: "Kaynak dosyalar proje klasörüne paketlenerek yüklenir." },
  { title: "Renk profilleri", category: "kbc_tasarim", tags: ["renk"], body: "Web için sRGB, baskı için ISO Coated v2." },
  { title: "İç onay süreci nasıl işler?", category: "kbc_surec", tags: ["onay", "süreç"],
    body: "İş **İç Onay**'a gönderilir, onay yetkilisi puan verir ve üç yoldan birini seçer:\n\n- Müşteriye gönder\n- Müşteri zaten onayladı\n- Müşteriye sormadan onayla" },
  { title: "Müşteri onayını kayda geçirme", category: "kbc_surec", tags: ["onay", "müşteri"], body: "Telefonla gelen onaylar kanal ve notla işlenir." },
  { title: "Düzeltme talepleri", category: "kbc_surec", tags: ["düzeltme"], body: "Düzeltme notları göreve yorum olarak eklenir." },
  { title: "Ajans içi projeler", category: "kbc_surec", tags: ["ajans"], body: "Ajansın kendi işleri müşteriye gönderilmez." },
  { title: "Reklam planı teslimi", category: "kbc_surec", tags: ["reklam", "meta"], body: "Reklam planları web panelinden teslim edilir ve onaylanır." },
  { title: "Toplantı notu şablonu", category: "kbc_surec", tags: ["toplantı"], body: "Katılımcılar, kararlar, aksiyonlar." },
  { title: "Görev önceliklendirme", category: "kbc_surec", tags: ["öncelik"], body: "Acil > Yüksek > Orta > Düşük." },
  { title: "Yıllık izin hakları (Md 53)", category: "kbc_ik", tags: ["izin", "mevzuat"], body: "1–5 yıl arası kıdem için yıllık 14 gün." },
  { title: "Mesai ve esnek çalışma", category: "kbc_ik", tags: ["mesai", "esnek"], body: "Esnek programda haftalık hedef süre esastır." },
  { title: "Aktiflik izleme ve gizlilik", category: "kbc_ik", tags: ["gizlilik", "kvkk"], body: "Yalnızca çalışma saatleri içinde boşta kalma süresi ölçülür; geçmiş tutulmaz." },
  { title: "Masraf bildirimi", category: "kbc_ik", tags: ["masraf"], body: "Fişler ay sonuna kadar yüklenir." },
  { title: "Yeni başlayanlar için rehber", category: "kbc_ik", tags: ["oryantasyon"], body: "İlk hafta: hesaplar, ekipman, tanışma." },
  { title: "Ekipman zimmet süreci", category: "kbc_cekim", tags: ["ekipman", "zimmet"], body: "Ekipman çıkışı ve iadesi depo sorumlusuna bildirilir." },
  { title: "Ses kaydı ipuçları", category: "kbc_cekim", tags: ["ses"], body: "Yaka mikrofonu yedekli kullanılır." },
  { title: "Kurgu teslim formatları", category: "kbc_tasarim", tags: ["video", "format"], body: "ProRes 422 HQ ana kopya, H.264 önizleme." },
];

const slugify = (s: string) =>
  s.toLocaleLowerCase("tr").replace(/ı/g, "i").replace(/ğ/g, "g").replace(/ü/g, "u").replace(/ş/g, "s").replace(/ö/g, "o")
    .replace(/ç/g, "c").replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "");

export function seedKnowledgeBase(now: Date): { categories: KbCategory[]; articles: KbArticle[] } {
  const articles = SEEDS.map((s, i): KbArticle => ({
    id: `kb_${i + 1}`,
    slug: slugify(s.title),
    title: s.title,
    excerpt: s.body.replace(/[*#|`\-]/g, "").replace(/\s+/g, " ").trim().slice(0, 140),
    content: `# ${s.title}\n\n${s.body}\n`,
    categoryId: s.category,
    tags: s.tags,
    isPinned: s.pinned ?? false,
    authorName: i % 2 ? "Murat Kaya" : "Selin Aydın",
    createdAt: new Date(now.getTime() - (60 - i) * DAY),
    updatedAt: new Date(now.getTime() - (30 - i) * DAY),
  }));
  return { categories: CATEGORIES, articles };
}
