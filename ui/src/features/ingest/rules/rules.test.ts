import { describe, expect, it } from "vitest";
import type { CopyResult, MediaFile, Volume } from "@/lib/desktop/types";
import { formatTransferSize } from "@/lib/format";
import {
  anyOverlap,
  buildAssignments,
  datePrefix,
  destinationPreview,
  emptyEntry,
  isComplete,
  isEmpty,
  isPartial,
  requiredBytes,
  startButton,
  type Entry,
} from "./entries";
import { clickFile, RANGE_ALREADY_SET, rowMarks, selectGroup } from "./ranges";
import { folderToOpen, reportNotices, taskComments } from "./report";
import { groupShoots, shootSpan } from "./shoots";
import { cardName, destinationVolume, liesOn, sourceVolumes } from "./volumes";

const file = (i: number, at: number, size = 1000): MediaFile => ({
  name: `C${String(i).padStart(4, "0")}.MP4`,
  path: `/media/u/CARD/C${i}.MP4`,
  size,
  modified_at: at,
  kind: "video",
});
const FILES = Array.from({ length: 10 }, (_, i) => file(i, 1_700_000_000 + i * 60, 1000 * (i + 1)));
const entry = (patch: Partial<Entry>): Entry => ({ ...emptyEntry(), ...patch });
const task = { taskId: "1001", customerName: "Nova", taskTitle: "Ürün çekimi" };
const full = (s: number, e: number, extra: Partial<Entry> = {}) => entry({ ...task, startIndex: s, endIndex: e, ...extra });

describe("entries", () => {
  it.each([
    ["empty", emptyEntry(), "empty"],
    ["complete", full(0, 3), "complete"],
    ["one-file range", full(2, 2), "complete"],
    ["start after end", full(3, 1), "partial"],
    ["task only", entry(task), "partial"],
    ["range only", entry({ startIndex: 0, endIndex: 1 }), "partial"],
    ["manual without customer", full(0, 1, { taskId: "__custom", customerName: "" }), "partial"],
    ["task and only the first file", entry({ ...task, startIndex: 2 }), "partial"],
    ["task and only the last file", entry({ ...task, endIndex: 2 }), "partial"],
  ])("%s is %s", (_, e, kind) => {
    expect({ complete: isComplete(e), empty: isEmpty(e), partial: isPartial(e) }).toEqual({
      complete: kind === "complete",
      empty: kind === "empty",
      partial: kind === "partial",
    });
  });

  it.each([
    [[full(0, 3), full(4, 6)], false],
    [[full(0, 3), full(3, 6)], true],
    [[full(4, 6), full(0, 9)], true],
    [[full(0, 3), entry({ startIndex: 2 })], false],
    [[full(0, 1), full(5, 6), full(6, 6)], true],
    // two separate ranges, in either order; a shared boundary file, in either order
    [[full(0, 2), full(5, 7)], false],
    [[full(5, 7), full(0, 2)], false],
    [[full(3, 6), full(0, 3)], true],
    [[full(0, 3), full(3, 3)], true],
  ])("overlap %#", (list, expected) => expect(anyOverlap(list)).toBe(expected));

  it("needs a tenth more than the files, rounded up; empty and partial entries count nothing", () => {
    const list = [full(0, 1), emptyEntry(), entry({ startIndex: 5 })];
    expect(requiredBytes(list, FILES)).toBe(3300);
    expect(requiredBytes([full(0, 0)], [file(0, 0, 7)])).toBe(8);
    expect(requiredBytes([full(0, 0)], [file(0, 0, 10)])).toBe(11);
    // Large cards stay exact (four 64 GB cards' worth).
    expect(requiredBytes([full(0, 0)], [file(0, 0, 256_000_000_000)])).toBe(281_600_000_000);
  });
});

describe("start button", () => {
  const base = "/home/u/Medya";
  it.each([
    ["no base folder beats everything", [full(0, 1)], null, "move", "Önce Ayarlardan Ana Klasör Seçin", false],
    ["partial beside complete", [full(0, 1), entry(task)], base, "move", "Eksik atamayı tamamlayın veya kaldırın", false],
    ["complete beside empty can start (move)", [full(0, 1), emptyEntry()], base, "move", "2 Dosyayı Taşı", true],
    ["complete entries count their files (copy)", [full(0, 1), full(2, 4)], base, "copy", "5 Dosyayı Kopyala", true],
    ["overlap keeps the count but disables", [full(0, 3), full(3, 4)], base, "copy", "6 Dosyayı Kopyala", false],
    ["nothing yet (move)", [emptyEntry()], base, "move", "Taşımayı Başlat", false],
    ["only a partial entry", [entry(task)], base, "copy", "Kopyalamayı Başlat", false],
    ["a half-filled entry (one end) blocks a complete one", [full(0, 1), entry({ ...task, startIndex: 4 })], base, "move", "Eksik atamayı tamamlayın veya kaldırın", false],
  ] as const)("%s", (_, entries, baseFolder, mode, label, enabled) => {
    const b = startButton({ entries: [...entries], baseFolder, copying: false, cancelling: false, mode });
    expect([b.label, b.enabled, b.cancels]).toEqual([label, enabled, false]);
  });

  it.each([
    ["copy", false, "Kopyalamayı İptal Et", true],
    ["move", false, "Taşımayı İptal Et", true],
    ["move", true, "İptal ediliyor...", false],
  ] as const)("while a %s runs (cancelling %s)", (mode, cancelling, label, enabled) => {
    const b = startButton({ entries: [full(0, 1)], baseFolder: "/b", copying: true, cancelling, mode });
    expect([b.label, b.enabled, b.cancels]).toEqual([label, enabled, true]);
  });
});

describe("request", () => {
  const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime() / 1000;
  const dated = [file(0, local(2024, 3, 9, 23)), file(1, local(2024, 3, 8, 1)), file(2, local(2024, 3, 10))];

  it.each([
    ["the due date wins", full(0, 2, { dueDate: new Date(2024, 11, 31, 10).toISOString() }), "241231"],
    ["else the earliest file time (local)", full(0, 2), "240308"],
    ["the earliest of the entry's own files only", full(2, 2), "240310"],
    ["an unreadable due date falls back to the files", full(0, 2, { dueDate: "not a date" }), "240308"],
    ["else today", entry({ ...task }), "250102"],
  ])("date prefix: %s", (_, e, expected) => {
    expect(datePrefix(e, dated, new Date(2025, 0, 2, 9))).toBe(expected);
  });

  it.each([
    ["base folder, customer, date, title and card", full(0, 2), "/b", "A7S", "/b/Nova/240308 Ürün çekimi - A7S"],
    ["no base folder", full(0, 2), "", "A7S", "?/Nova/240308 Ürün çekimi - A7S"],
    ["the card name as typed", full(2, 2), "/b", " Kart 1 ", "/b/Nova/240310 Ürün çekimi -  Kart 1 "],
    ["no customer yet", full(0, 2, { customerName: "" }), "/b", "A7S", null],
    ["no title yet", full(0, 2, { taskTitle: "" }), "/b", "A7S", null],
  ])("destination preview: %s", (_, e, baseFolder, cardName, expected) => {
    expect(destinationPreview(e, { files: dated, cardName, baseFolder })).toBe(expected);
  });

  it("sends complete entries in order, SD for an empty card name, __custom for manual ones", () => {
    const entries = [
      emptyEntry(),
      full(0, 1, { taskId: "__custom", customerName: "Ege", taskTitle: "Bahçe" }),
      entry(task),
      full(2, 2),
    ];
    const sent = buildAssignments(entries, { files: dated, cardName: "", baseFolder: "/b" });
    expect(sent).toEqual([
      { task_id: "__custom", customer_name: "Ege", task_title: "Bahçe", date_prefix: "240308", sd_card_name: "SD", base_path: "/b", start_index: 0, end_index: 1 },
      { task_id: "1001", customer_name: "Nova", task_title: "Ürün çekimi", date_prefix: "240310", sd_card_name: "SD", base_path: "/b", start_index: 2, end_index: 2 },
    ]);
    expect(buildAssignments([full(0, 0)], { files: dated, cardName: "A7S", baseFolder: "/b" })[0]!.sd_card_name).toBe("A7S");
  });
});

describe("volumes", () => {
  const v = (path: string, is_removable = true): Volume => ({ path, name: path.split("/").pop()!, label: path.split("/").pop()!, is_removable });
  const vols = [v("/media/u/CARD"), v("/media/u/SSD"), v("/media/u/SSD2", false)];
  it.each([
    ["/media/u/SSD", "/media/u/SSD", true],
    ["/media/u/SSD/Medya", "/media/u/SSD/", true],
    ["/media/u/SSD2/Medya", "/media/u/SSD", false],
    ["C:\\x", "C:", true],
  ])("%s lies on %s: %s", (path, vol, expected) => expect(liesOn(path, vol)).toBe(expected));

  it("splits sources from the destination and picks the card name", () => {
    expect(sourceVolumes(vols, "/media/u/SSD/Medya").map((x) => x.name)).toEqual(["CARD", "SSD2"]);
    expect(destinationVolume(vols, "/media/u/SSD/Medya")?.name).toBe("SSD");
    expect(destinationVolume(vols, "/media/u/SSD2/Medya")).toBeNull();
    expect([cardName("  A7S ", vols[0]!), cardName("  ", vols[0]!), cardName(null, null)]).toEqual(["A7S", "CARD", ""]);
  });
});

describe("ranges", () => {
  it.each([
    ["fills the first open start", [full(0, 1), entry({})], null, 5, [null, { s: 5, e: null }], null],
    ["then that entry's end", [entry({ startIndex: 5 })], null, 7, [{ s: 5, e: 7 }], null],
    ["the selection mode sets its end and ends", [full(0, 1), full(2, 3)], { entry: 1, end: "start" }, 9, [null, { s: 9, e: 3 }], undefined],
    ["the end selection mode sets the last file", [full(0, 1), full(2, 3)], { entry: 0, end: "end" }, 7, [{ s: 0, e: 7 }, { s: 2, e: 3 }], undefined],
    ["with several entries, the first open end", [full(0, 1), entry({ startIndex: 3 }), entry({})], null, 5, [{ s: 0, e: 1 }, { s: 3, e: 5 }, { s: null, e: null }], null],
  ] as const)("click: %s", (_, entries, mode, index, expected, modeAfter) => {
    const out = clickFile([...entries], mode, index);
    expected.forEach((x, i) => {
      if (x) expect([out.entries[i]!.startIndex, out.entries[i]!.endIndex]).toEqual([x.s, x.e]);
    });
    expect(out.mode).toBe(modeAfter === undefined ? null : mode);
  });

  it("a click with every range set only says so; with no entries it does nothing", () => {
    expect(clickFile([full(0, 1)], null, 4)).toMatchObject({ notice: RANGE_ALREADY_SET, entries: [full(0, 1)] });
    expect(clickFile([], null, 4)).toEqual({ entries: [], mode: null });
  });

  it.each([
    ["the entry in selection mode", [full(0, 1), entry({})], { entry: 0, end: "end" as const }, 0],
    ["else the first with neither end", [full(0, 1), entry({ startIndex: 3 }), entry({})], null, 2],
    ["else the first", [full(0, 1), full(2, 3)], null, 0],
  ])("Seç sets %s", (_, entries, mode, target) => {
    const out = selectGroup(entries, mode, 6, 8);
    expect([out.entries[target]!.startIndex, out.entries[target]!.endIndex, out.mode]).toEqual([6, 8, null]);
  });

  it("marks rows: first entry in order decides", () => {
    expect(rowMarks([full(1, 4), full(4, 6)], 8)).toEqual([null, "first", "inside", "inside", "last", "inside", "last", null]);
    expect(rowMarks([full(2, 2)], 3)).toEqual([null, null, "first"]);
  });
});

describe("shoots", () => {
  it.each([
    ["40 minutes apart: two shoots", [0, 60, 60 + 2400], [[0, 1], [2, 2]]],
    ["30 minutes apart: one shoot", [0, 1800, 3600], [[0, 2]]],
    ["exactly 1801 s: split", [0, 1801], [[0, 0], [1, 1]]],
    ["no files", [], []],
  ])("%s", (_, times, groups) => {
    const shoots = groupShoots(times.map((t, i) => file(i, 1_700_000_000 + t, 10)));
    expect(shoots.map((s) => [s.first, s.last])).toEqual(groups);
    shoots.forEach((s, i) => expect([s.number, s.count, s.bytes]).toEqual([i + 1, s.last - s.first + 1, 10 * (s.last - s.first + 1)]));
  });

  it("spans in Istanbul time, with the date again across midnight", () => {
    // 2024-05-13 06:05 UTC is 09:05 in Istanbul; 20:30 UTC is 23:30, 21:10 UTC is 00:10 next day.
    const at = (iso: string) => Date.parse(iso) / 1000;
    expect(shootSpan(at("2024-05-13T06:05:00Z"), at("2024-05-13T08:40:00Z"))).toBe("13 May 09:05 – 11:40");
    expect(shootSpan(at("2024-05-13T20:30:00Z"), at("2024-05-13T21:10:00Z"))).toBe("13 May 23:30 – 14 May 00:10");
  });
});

describe("sizes", () => {
  it.each([
    [512, "512 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048576, "1.0 MB"],
    [1073741823, "1024.0 MB"],
    [1073741824, "1.0 GB"],
    [5 * 1073741824 + 1073741824 / 2, "5.5 GB"],
  ])("%d bytes is %s", (bytes, text) => expect(formatTransferSize(bytes)).toBe(text));
});

describe("results report", () => {
  const r = (p: Partial<CopyResult>): CopyResult => ({
    success: true, total_files: 0, failed_files: 0, errors: [], total_bytes: 0, dest_path: "/b/Nova/240308 X - A7S",
    cancelled: false, renamed_files: [], skipped_files: [], source_retained_files: [], sidecar_failed: [], bytes_transferred: 0, ...p,
  });
  const show = (results: CopyResult[], mode: "copy" | "move") =>
    reportNotices(results, mode).map((n) => `${n.kind}|${n.title}${n.description ? `|${n.description}` : ""}`);

  it.each([
    ["cancelled", [r({ total_files: 3, failed_files: 2, cancelled: true, errors: ["İptal edildi: 2 dosya"] })], "move",
      ["warning|İptal edildi · 3 dosya taşındı, 2 dosya atlandı"]],
    ["failures with more errors", [r({ total_files: 1, failed_files: 1, errors: ["Okuma hatası (a): EIO"] }), r({ failed_files: 2, errors: ["x", "İptal edildi", "y"] })], "copy",
      ["error|1 dosya kopyalandı, 3 dosya başarısız|Okuma hatası (a): EIO (+2 hata)"]],
    ["one failure", [r({ failed_files: 1, errors: ["Yazma hatası (a): ENOSPC"] })], "copy",
      ["error|0 dosya kopyalandı, 1 dosya başarısız|Yazma hatası (a): ENOSPC"]],
    ["all skipped", [r({ skipped_files: ["a", "b"] })], "move", ["info|Tüm dosyalar zaten taşınmıştı (2 dosya)"]],
    ["success; absent bytes count 0", [r({ total_files: 2, bytes_transferred: 2048 }), r({ total_files: 1, bytes_transferred: undefined as unknown as number })], "copy",
      ["success|3 dosya kopyalandı (2 KB)"]],
    ["some skipped (copy)", [r({ total_files: 2, bytes_transferred: 10, skipped_files: ["a"] })], "copy",
      ["success|2 dosya kopyalandı (10 B)", "info|1 dosya zaten kopyalanmıştı, atlandı|Bu dosyalar hedefte mevcut, tekrar yazılmadı."]],
    ["some skipped (move)", [r({ total_files: 1, skipped_files: ["a"] })], "move",
      ["success|1 dosya taşındı (0 B)", "info|1 dosya zaten taşınmıştı, atlandı|Bu dosyalar kaynakta kaldı; silmek istersen manuel temizle."]],
    ["renamed", [r({ total_files: 5, renamed_files: ["a", "b", "c", "d", "e"] })], "copy",
      ["success|5 dosya kopyalandı (0 B)", "warning|5 dosyanın adı çakıştı, yeniden adlandırıldı|a, b, c +2 dosya — hedef klasörde farklı boyutta dosyalar var."]],
    ["retained", [r({ total_files: 2, source_retained_files: ["a", "b"] })], "move",
      ["success|2 dosya taşındı (0 B)", "warning|2 dosya hedefe doğrulanarak yazıldı ama karttan silinemedi|Kart yazma korumalı olabilir (kilit anahtarını kontrol edin) — kaynak kopyaları manuel temizleyin."]],
    ["sidecar failures", [r({ total_files: 1, sidecar_failed: ["a.XML", "b.XML", "c.XML", "d.XML"] })], "copy",
      ["success|1 dosya kopyalandı (0 B)", "warning|4 yardımcı (sidecar) dosya aktarılamadı|a.XML, b.XML, c.XML +1 — kartı tekrar takıp aktarımı yinelemek eksikleri tamamlar."]],
  ] as const)("%s", (_, results, mode, expected) => expect(show([...results], mode)).toEqual(expected));

  it("comments platform tasks that moved or found files, never manual ones or those without a result", () => {
    const a = (task_id: string) => ({ task_id, customer_name: "N", task_title: "T", date_prefix: "240308", sd_card_name: "A7S", base_path: "/b", start_index: 0, end_index: 1 });
    const comments = taskComments(
      [a("1001"), a("__custom"), a("1002"), a("1003"), a("1004")],
      [r({ total_files: 2, bytes_transferred: 2048, failed_files: 1 }), r({ total_files: 4 }), r({ skipped_files: ["x"], total_bytes: 5, bytes_transferred: undefined as unknown as number }), r({})],
      "move",
      "Burak Şahin",
    );
    expect(comments).toEqual([
      { taskId: "1001", comment: "📂 Dosyalar taşındı\nKaynak: A7S → /b/Nova/240308 X - A7S\n2 dosya · 2 KB\n⚠️ 1 dosya başarısız\nTaşıyan: Burak Şahin" },
      { taskId: "1002", comment: "📂 Dosyalar taşındı\nKaynak: A7S → /b/Nova/240308 X - A7S\n0 dosya · 5 B\nTaşıyan: Burak Şahin" },
    ]);
    expect(taskComments([a("1")], [r({ total_files: 1 })], "copy", null)[0]!.comment.endsWith("Kopyalayan: ?")).toBe(true);
    expect(folderToOpen([r({ dest_path: "/x" }), r({ total_files: 1, dest_path: "/y" })])).toBe("/y");
    expect(folderToOpen([r({})])).toBeNull();
  });
});
