import type { Project, User } from "../types.ts";

export const USER_IDS = {
  owner: "usr_selin",
  approver: "usr_murat",
  designer: "usr_elif",
  crew: "usr_burak",
  writer: "usr_zeynep",
} as const;

export function seedUsers(): User[] {
  return [
    {
      id: USER_IDS.owner,
      name: "Selin Aydın",
      email: "selin@ostrana.test",
      image: null,
      title: "Ajans sahibi",
      roles: [
        { roleName: "owner", label: "Sahip" },
        { roleName: "approver", label: "Onaylayıcı" },
      ],
      canApprove: true,
      demoNote: "Sahip rolü: brifingler, her görevi görür ve onaylar.",
    },
    {
      id: USER_IDS.approver,
      name: "Murat Kaya",
      email: "murat@ostrana.test",
      image: "",
      title: "Müşteri temsilcisi",
      roles: [{ roleName: "account_manager", label: "Müşteri Temsilcisi" }],
      canApprove: true,
      demoNote: "Onaylayıcı: iç onay kararları, müşteri adına onay; kendi işini onaylayamaz.",
    },
    {
      id: USER_IDS.designer,
      name: "Elif Demir",
      email: "elif@ostrana.test",
      image: null,
      title: "Grafik tasarımcı",
      roles: [{ roleName: "designer", label: "Tasarımcı" }],
      canApprove: false,
      demoNote: "Tasarımcı: işi başlatır, iç onaya gönderir; onay yetkisi yok. Çalışan sayacı var.",
    },
    {
      id: USER_IDS.crew,
      name: "Burak Şahin",
      email: "burak@ostrana.test",
      image: null,
      title: "Fotoğraf ve video ekibi",
      roles: [{ roleName: "crew", label: "Çekim Ekibi" }],
      canApprove: false,
      demoNote: "Çekim ekibi: çekimler, medya aktarımı, Cumartesi mesaisi. Çalışan sayacı var.",
    },
    {
      id: USER_IDS.writer,
      name: "Zeynep Arslan",
      email: "zeynep@ostrana.test",
      image: null,
      title: "Metin yazarı",
      roles: [],
      canApprove: false,
      demoNote: "Rolsüz kullanıcı: çalışma programı yok, az görev.",
    },
  ];
}

export const PROJECT_IDS = { nova: "prj_nova", ege: "prj_ege", house: "prj_house", kuzey: "prj_kuzey" } as const;

export function seedProjects(): Project[] {
  return [
    { id: PROJECT_IDS.nova, name: "Nova Kozmetik — Bahar Lansmanı", customerName: "Nova Kozmetik", isHouse: false },
    { id: PROJECT_IDS.ege, name: "Ege Zeytinyağları Sosyal Medya", customerName: "Ege Zeytinyağları A.Ş.", isHouse: false },
    { id: PROJECT_IDS.kuzey, name: "Kuzey Otel Tanıtım Filmi", customerName: "Kuzey Otel", isHouse: false },
    { id: PROJECT_IDS.house, name: "Ajans İçi — Marka Yenileme", customerName: null, isHouse: true },
  ];
}
