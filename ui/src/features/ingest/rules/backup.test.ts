import { describe, expect, it } from "vitest";
import type { CopyAssignment } from "@/lib/desktop/types";
import { copyArguments, type TransferRequest, type TransferResult } from "../host";
import { assignmentOutcomes, folderConflict, spaceShortfall, withBackupNotices } from "./backup";
import { reportNotices, taskComments } from "./report";

const result = (p: Partial<TransferResult>): TransferResult => ({
  success: true, total_files: 0, failed_files: 0, errors: [], total_bytes: 0, dest_path: "/home/u/Medya/Nova/240309 Çekim - A7S",
  cancelled: false, renamed_files: [], skipped_files: [], source_retained_files: [], sidecar_failed: [], bytes_transferred: 0, ...p,
});
const backup = (p: Partial<NonNullable<TransferResult["backup"]>> = {}) => ({
  dest_path: "/mnt/Yedek/Nova/240309 Çekim - A7S", success: true, failed_files: 0, errors: [], skipped_files: [], renamed_files: [], bytes_transferred: 3072, ...p,
});
const assignment: CopyAssignment = {
  task_id: "1001", customer_name: "Nova", task_title: "Çekim", date_prefix: "240309", sd_card_name: "A7S", base_path: "/home/u/Medya", start_index: 0, end_index: 2,
};

describe("backup folder pairing", () => {
  it.each<[string, string | null, string | null]>([
    ["/mnt/Yedek", null, null],
    ["/home/u/Medya", "Yedek klasör ana klasörle aynı olamaz", "same folder"],
    ["/home/u/Medya/", "Yedek klasör ana klasörle aynı olamaz", "same with a trailing slash"],
    ["/home/u/Medya/Yedek", "Yedek klasör ana klasörün içinde olamaz", "inside"],
    ["/home/u", "Yedek klasör ana klasörü içeremez", "holding it"],
    ["/home/u/Medya2", null, "a sibling sharing the name's start"],
  ])("backup %s beside /home/u/Medya: %s", (backupPath, expected) => {
    expect(folderConflict("/home/u/Medya", backupPath)).toBe(expected);
  });

  it("nothing to check without both folders", () => {
    expect(folderConflict("/home/u/Medya", null)).toBeNull();
    expect(folderConflict(null, "/home/u/Medya")).toBeNull();
  });
});

describe("room on both destinations", () => {
  const base = "/home/u/Medya";
  const on = (free: number | null, sameDevice = false) => ({ path: "/mnt/Yedek", free, sameDevice });
  it.each([
    ["no backup, enough", { mainFree: 3300, backup: null }, null],
    ["no backup, one byte short", { mainFree: 3299, backup: null }, ["Hedef diskte yeterli alan yok", "Gerekli ~3 KB, mevcut 3 KB."]],
    ["main short", { mainFree: 100, backup: on(10_000) }, ["Ana klasörün diskinde yeterli alan yok", "/home/u/Medya — Gerekli ~3 KB, mevcut 100 B."]],
    ["backup short", { mainFree: 10_000, backup: on(100) }, ["Yedek klasörün diskinde yeterli alan yok", "/mnt/Yedek — Gerekli ~3 KB, mevcut 100 B."]],
    ["both fit on separate disks", { mainFree: 3300, backup: on(3300) }, null],
    // Each copy fits alone, but one disk has to take both.
    ["same disk, room for one copy only", { mainFree: 5000, backup: on(5000, true) }, ["Ana ve yedek klasörün ortak diskinde iki kopya için yeterli alan yok", "Gerekli ~6 KB, mevcut 5 KB."]],
    ["same disk, room for two", { mainFree: 6600, backup: on(6600, true) }, null],
    ["backup free space unknown", { mainFree: 10_000, backup: on(null) }, null],
  ] as const)("%s", (_name, input, expected) => {
    const notice = spaceShortfall({ required: 3300, baseFolder: base, ...input });
    expect(notice && [notice.title, notice.description]).toEqual(expected);
    if (notice) expect(notice.kind).toBe("error");
  });
});

describe("the copy request", () => {
  const plain: TransferRequest = { allFiles: [], assignments: [assignment], keepSource: false, verifySource: true, proof: false, backupBasePath: null };
  it.each([
    ["no proof, no backup", plain, ["allFiles", "assignments", "keepSource", "verifySource"]],
    ["an empty backup folder is none", { ...plain, backupBasePath: "" }, ["allFiles", "assignments", "keepSource", "verifySource"]],
    ["proof only", { ...plain, proof: true }, ["allFiles", "assignments", "keepSource", "proof", "verifySource"]],
    ["proof and backup", { ...plain, proof: true, backupBasePath: "/mnt/Yedek" }, ["allFiles", "assignments", "backupBasePath", "keepSource", "proof", "verifySource"]],
  ])("%s", (_name, request, keys) => {
    const args = copyArguments(request);
    expect(Object.keys(args).sort()).toEqual(keys);
    if (request.backupBasePath) expect(args.backupBasePath).toBe("/mnt/Yedek");
  });
});

describe("what is told about the backup", () => {
  const told = (results: TransferResult[], requested = true) =>
    withBackupNotices(reportNotices(results, "move"), results, requested).map((n) => [n.kind, n.title, n.description]);

  it("a failed backup is an error of its own, and its errors stay out of the main folder's notice", () => {
    const r = result({
      success: false, total_files: 3, bytes_transferred: 3072,
      errors: ["Yedek klasör: C0002.MP4: No space left on device", "Yedek klasör: C0003.MP4: No space left on device"],
      backup: backup({ success: false, failed_files: 2, errors: ["C0002.MP4: No space left on device", "C0003.MP4: No space left on device"] }),
    });
    expect(told([r])).toEqual([
      ["success", "3 dosya taşındı (3 KB)", undefined],
      ["error", "Yedek klasöre 2 dosya yazılamadı", "C0002.MP4: No space left on device (+1 hata)"],
    ]);
    const mainFailed = result({ total_files: 1, failed_files: 1, errors: ["Yedek klasör: yazılamadı", "C0001.MP4: Input/output error"], backup: backup() });
    expect(told([mainFailed])[0]).toEqual(["error", "1 dosya taşındı, 1 dosya başarısız", "C0001.MP4: Input/output error"]);
  });

  it("a result without a backup record, though one was asked for, says the backup was not made", () => {
    expect(told([result({ total_files: 3, bytes_transferred: 3072 })])).toEqual([
      ["success", "3 dosya taşındı (3 KB)", undefined],
      ["error", "Yedek alınmadı", "Dosyalar yalnızca ana klasöre aktarıldı; yedek klasöre yazılmadı."],
    ]);
  });

  it("both written: the success says so; without a backup asked for, or when cancelled, nothing is added", () => {
    const ok = result({ total_files: 3, bytes_transferred: 3072, backup: backup() });
    expect(told([ok])).toEqual([["success", "3 dosya taşındı (3 KB)", "Ana klasöre ve yedek klasöre yazıldı."]]);
    expect(told([result({ total_files: 3, bytes_transferred: 3072 })], false)).toEqual([["success", "3 dosya taşındı (3 KB)", undefined]]);
    expect(told([result({ total_files: 1, failed_files: 2, cancelled: true, errors: ["İptal edildi"] })])).toEqual([
      ["warning", "İptal edildi · 1 dosya taşındı, 2 dosya atlandı", undefined],
    ]);
  });

  it("per assignment: what each destination holds", () => {
    const failed = result({
      total_files: 3, bytes_transferred: 3072, report_path: "/home/u/Medya/r.html",
      backup: backup({ success: false, failed_files: 1, errors: ["C0003.MP4: Permission denied"], report_path: "/mnt/Yedek/r.html" }),
    });
    expect(assignmentOutcomes([assignment, assignment], [failed, result({ total_files: 2, bytes_transferred: 2048 })])).toEqual([
      {
        label: "Nova · Çekim",
        main: { path: failed.dest_path, ok: true, text: "3 dosya · 3 KB", errors: [], reportPath: "/home/u/Medya/r.html" },
        backup: { path: "/mnt/Yedek/Nova/240309 Çekim - A7S", ok: false, text: "1 dosya yedeğe yazılamadı", errors: ["C0003.MP4: Permission denied"], reportPath: "/mnt/Yedek/r.html" },
        note: "Yedekte eksik kalan dosyalar yalnızca ana klasörde.",
      },
      {
        label: "Nova · Çekim",
        main: { path: failed.dest_path, ok: true, text: "2 dosya · 2 KB", errors: [], reportPath: null },
        backup: null,
        note: "Yedek alınmadı: dosyalar yalnızca ana klasörde.",
      },
    ]);
  });

  it("the task comment names the backup", () => {
    const lines = (b: ReturnType<typeof backup>) =>
      taskComments([assignment], [result({ total_files: 3, bytes_transferred: 3072, backup: b })], "move", "Burak")[0]!.comment.split("\n");
    expect(lines(backup())).toContain("Yedek: /mnt/Yedek/Nova/240309 Çekim - A7S");
    expect(lines(backup({ success: false }))).toContain("⚠️ Yedek klasöre yazılamadı (/mnt/Yedek/Nova/240309 Çekim - A7S)");
  });
});
