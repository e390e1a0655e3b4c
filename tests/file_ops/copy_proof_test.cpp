// The copy engine with proof asked for: ASC MHL histories and the transfer report in every
// folder it writes, from the engine's own hashes; without it, folders and results as before.
#include <gtest/gtest.h>

#include "file_ops/ascmhl.h"
#include "file_ops/content_digest.h"
#include "file_ops/copy_engine.h"
#include "file_ops/copy_test_support.h"
#include "file_ops/mhl_test_support.h"
#include "file_ops/transfer_report.h"

namespace melvora::file_ops {
namespace {

using namespace testing;
using namespace mhl_testing;

// Four files are listed for the transfer. The two XML sidecars are written straight to the card,
// so the engine has to find them itself. The second argument of pattern differs per file to give
// each its own bytes, and a test below rebuilds C0002.MP4 from the same two numbers.
void add_card(Ingest& t) {
  t.add("C0001.MP4", pattern(2 * MiB + 77, 11));
  t.add("C0002.MP4", pattern(90000, 12));
  t.add("IMG_0001.JPG", pattern(70000, 13), "photo");
  write_file(t.card("C0001M01.XML"), "<meta clip=\"C0001\"/>");  // a sidecar, not listed
  t.add("C0003.MP4", pattern(5000, 14));                          // small: copied ahead
  write_file(t.card("C0003.XML"), "<meta clip=\"C0003\"/>");
}

Result<std::vector<CopyResult>> run_with(Ingest& t, bool keep, bool verify, CopyOptions options) {
  // One assignment covers the whole list, as both indexes are inclusive. Files must be added
  // first, since the size of an empty list minus one would wrap around.
  return t.engine.copy_assignments(t.sink, t.files, {t.assignment(0, t.files.size() - 1)}, keep,
                                   verify, options);
}

TEST(CopyProof, WithoutProofTheResultAndFoldersAreAsBefore) {
  Ingest t;
  add_card(t);
  auto r = t.run(true, false);
  ASSERT_TRUE(r) << r.error();
  const Json j = (*r)[0];
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The vectors are compared in order, so a key that is added, missing or moved fails here, and so
  // does a proof key in a run that did not ask for proof.
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "total_files", "failed_files", "errors",
                                            "total_bytes", "dest_path", "cancelled", "renamed_files",
                                            "skipped_files", "source_retained_files",
                                            "sidecar_failed", "bytes_transferred"}));
  // This is the full folder listing, so a history folder or a report written without being asked
  // for would show up as an extra entry.
  EXPECT_EQ(entries(t.folder()), (std::vector<std::string>{"C0001.MP4", "C0001M01.XML", "C0002.MP4", "C0003.MP4", "C0003.XML"}));
  EXPECT_EQ(entries(t.folder() + " - Photo"), std::vector<std::string>{"IMG_0001.JPG"});
}

// Copy, then the same card again, each with proof: both folders carry a history that validates
// and matches the bytes, the second transfer adds a generation of files seen again, and the
// first generation stays as written.
TEST(CopyProof, CopyAndCopyAgainEachAddAGeneration) {
  Ingest t;
  add_card(t);
  // The source is kept because the second transfer below needs the same files still on the card.
  auto r = run_with(t, true, false, {.proof = true});
  ASSERT_TRUE(r) << r.error();
  const CopyResult& first = (*r)[0];
  ASSERT_TRUE(first.success);
  EXPECT_TRUE(first.proof_errors.empty()) << first.proof_errors[0];
  // One history file for the clip folder and one for the photo folder. The report is single and
  // lies in the clip folder, even though it names the photo too.
  ASSERT_EQ(first.ascmhl_files.size(), 2u);
  ASSERT_FALSE(first.report_path.empty());
  EXPECT_EQ(fs::path(first.report_path).parent_path(), t.folder());
  const Json j = first;
  EXPECT_EQ(j["report_path"], first.report_path);

  const std::string photos = t.folder() + " - Photo";
  for (const std::string& folder : {t.folder(), photos}) {
    expect_history_valid(folder);
    expect_chain_matches(folder);
  }
  // The sidecars count as content of the folder although the request never listed them. Left out
  // of the history, they would be unknown files to a verification.
  expect_folder_verifies_clean(t.folder(), {"C0001.MP4", "C0001M01.XML", "C0002.MP4", "C0003.MP4", "C0003.XML"});
  expect_folder_verifies_clean(photos, {"IMG_0001.JPG"});
  // Kept in memory now, so that it can be compared byte for byte after the second transfer.
  const std::string gen1 = slurp(first.ascmhl_files[0]);
  EXPECT_NE(gen1.find("<process>transfer</process>"), std::string::npos);
  EXPECT_NE(gen1.find("Karttan aktarım: K1"), std::string::npos);
  // On a first transfer there is no earlier hash to check against, so no entry may claim to be
  // verified.
  EXPECT_EQ(gen1.find("action=\"verified\""), std::string::npos);
  const std::string report = slurp(first.report_path);
  for (const char* name : {"C0001.MP4", "C0001M01.XML", "C0002.MP4", "IMG_0001.JPG"})
    EXPECT_NE(report.find(name), std::string::npos) << name;
  // The bytes of C0002.MP4 are built again here, so the hash in the report is checked against a
  // value worked out apart from the engine.
  EXPECT_NE(report.find(hex16(content_digest(pattern(90000, 12)))), std::string::npos);

  auto again = run_with(t, true, false, {.proof = true});
  ASSERT_TRUE(again) << again.error();
  const CopyResult& second = (*again)[0];
  // The four listed files are skipped because the destination already holds them. The two sidecars
  // are not counted here, but they still have to appear in the new generation.
  EXPECT_EQ(second.skipped_files.size(), 4u);
  EXPECT_TRUE(second.proof_errors.empty());
  ASSERT_EQ(second.ascmhl_files.size(), 2u);
  const std::string gen2 = slurp(second.ascmhl_files[0]);
  // Nothing is new to the history the second time, so no hash may be entered as an original again.
  EXPECT_EQ(gen2.find("action=\"original\""), std::string::npos);
  EXPECT_NE(gen2.find("C0001M01.XML"), std::string::npos);
  EXPECT_EQ(fs::path(second.ascmhl_files[0]).filename().string().substr(0, 5), "0002_");
  // A generation is fixed once written: the second transfer adds a file numbered 0002 beside it
  // and must not touch the first.
  EXPECT_EQ(slurp(first.ascmhl_files[0]), gen1);
  for (const std::string& folder : {t.folder(), photos}) {
    expect_history_valid(folder);
    expect_chain_matches(folder);
  }
}

// Moving, across the paths that read a copy back and the one that renames: the card is
// emptied, and every moved file is in the history with the hash of its bytes.
TEST(CopyProof, MovesAreProvenLikeCopies) {
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verify-source" : "rename");
    // Each pass needs a fresh card, because a move empties it.
    Ingest t;
    add_card(t);
    auto r = run_with(t, false, verify, {.proof = true});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE((*r)[0].success);
    EXPECT_TRUE((*r)[0].proof_errors.empty());
    // The sidecars have to leave the card together with their clips, although only the clips were
    // listed.
    for (const char* n : {"C0001.MP4", "C0002.MP4", "IMG_0001.JPG", "C0001M01.XML", "C0003.XML"})
      EXPECT_FALSE(fs::exists(t.card(n))) << n;
    expect_history_valid(t.folder());
    expect_chain_matches(t.folder());
    expect_folder_verifies_clean(t.folder(), {"C0001.MP4", "C0001M01.XML", "C0002.MP4", "C0003.MP4", "C0003.XML"});
    expect_folder_verifies_clean(t.folder() + " - Photo", {"IMG_0001.JPG"});
  }
}

// A file that fails is in the report with its text and not in the history, and the folder
// still verifies clean.
TEST(CopyProof, AFailedFileIsReportedAndNotListed) {
  Ingest t;
  add_card(t);
  // The error is injected into reads of the source, so the file itself stays whole on the card.
  t.io.source["C0002.MP4"].read_error = -EIO;
  auto r = run_with(t, true, false, {.proof = true});
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  // Stops the test here if nothing failed, as errors[0] is read below.
  ASSERT_EQ(res.failed_files, 1u);
  const std::string report = slurp(res.report_path);
  EXPECT_NE(report.find(res.errors[0]), std::string::npos);
  expect_history_valid(t.folder());
  // C0002.MP4 has no sidecar, so it is the one name missing. C0003.MP4 was added after it and
  // still arrives, which shows that one failed file does not end the transfer.
  expect_folder_verifies_clean(t.folder(), {"C0001.MP4", "C0001M01.XML", "C0003.MP4", "C0003.XML"});
}

TEST(CopyProof, OptionalKeysOfTheRequest) {
  // A null or blank value counts as not given, and keys meant for others, such as keepSource, are
  // passed over. A value of the wrong type is refused, not converted: "yes" does not switch proof
  // on. The default for backup lets the rows that expect no backup folder leave it out.
  struct Case {
    const char* args;
    bool ok;
    bool proof;
    const char* error;
    const char* backup = "";
  } cases[] = {
      {R"({"keepSource": true})", true, false, ""},
      {R"({"proof": true})", true, true, ""},
      {R"({"proof": false, "backupBasePath": ""})", true, false, ""},
      {R"({"proof": false, "backupBasePath": "  "})", true, false, ""},
      {R"({"proof": null, "backupBasePath": null})", true, false, ""},
      {R"({"proof": "yes"})", false, false, "invalid args `proof` for command `copy_assignments`"},
      {R"({"backupBasePath": 3})", false, false, "invalid args `backupBasePath`"},
      {R"({"backupBasePath": "/mnt/yedek"})", true, false, "", "/mnt/yedek"},
  };
  for (const Case& c : cases) {
    auto o = copy_options_from(Json::parse(c.args));
    ASSERT_EQ(o.has_value(), c.ok) << c.args;
    if (o) {
      EXPECT_EQ(o->proof, c.proof) << c.args;
      EXPECT_EQ(o->backup_base_path, c.backup) << c.args;
    } else {
      // Looks for a part of the message, so a row may hold just its beginning, as the one for
      // backupBasePath does.
      EXPECT_NE(o.error().find(c.error), std::string::npos) << o.error();
    }
  }
}

TEST(CopyProof, OnlyOurReportsAreHandedToTheOpener) {
  TempDir dir;
  const std::string report = dir.path("Aktarim_Raporu_2026-12-17_154455Z.html");
  write_file(report, "<html></html>");
  write_file(dir.path("run.sh"), "#!/bin/sh");
  // The link has a valid report name but points to a script. Judged by name alone it would pass,
  // and opening it would open the script.
  fs::create_symlink(dir.path("run.sh"), dir.path("Dogrulama_Raporu_x.html"));
  EXPECT_TRUE(check_report_path(report));
  // In order: a name that is no report, a link, a report that does not exist, and a path that is
  // not absolute. Each is refused with the same opening text.
  for (const std::string& bad : {dir.path("run.sh"), dir.path("Dogrulama_Raporu_x.html"),
                                 dir.path("Aktarim_Raporu_missing.html"),
                                 std::string("Aktarim_Raporu_rel.html")}) {
    auto r = check_report_path(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Rapor açılamadı: ")) << r.error();
  }
}

}  // namespace
}  // namespace melvora::file_ops
