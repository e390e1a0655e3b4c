// ASC MHL histories, transfer proof and delivery checks on real folders; every file written is
// validated against the published schemas with xmllint.
#include "file_ops/ascmhl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "file_ops/content_digest.h"
#include "file_ops/delivery_verify.h"
#include "file_ops/transfer_proof.h"
#include "file_ops/copy_test_support.h"
#include "file_ops/mhl_test_support.h"

namespace melvora::file_ops {
namespace {

using testing::pattern;
using testing::TempDir;
using testing::write_file;
using namespace mhl_testing;
namespace fs = std::filesystem;

// A clock that moves only when it is read, so the times in file names and records depend on the
// number of reads and not on the speed of the machine.
class FixedClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::from_time_t(1797600000);
  // The step is added before the value is returned: the first read gives 1797600001, the second
  // 1797600002. No two reads are equal, so generations written one after another carry different
  // times.
  std::chrono::system_clock::time_point now() override { return wall += std::chrono::seconds(1); }
  std::chrono::steady_clock::time_point monotonic() override {
    // Each read is 200 ms after the last, so a duration taken between two reads is never zero.
    return mono += std::chrono::milliseconds(200);
  }
  // Returns at once and moves neither clock.
  void sleep_for(std::chrono::milliseconds) override {}
  std::chrono::steady_clock::time_point mono{};
};

// The length is fixed because 87 base-58 digits hold about 509.6 bits, too few for the 512 of
// SHA-512, while 88 hold about 515.5. With the two letters of the prefix that makes 90 characters,
// for the empty input too.
TEST(C4Id, MatchesAnIndependentComputation) {
  const std::vector<std::string> inputs = {"", "abc", pattern(3000, 7)};
  for (const std::string& in : inputs) {
    TempDir dir;
    write_file(dir.path("in"), in);
    int status = 0;
    // SHA-512 as a big-endian number in base 58, padded with '1' to 88 digits, after "c4".
    std::string out = run(
        "python3 -c \"import hashlib,sys\n"
        "a='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
        "n=int.from_bytes(hashlib.sha512(open(sys.argv[1],'rb').read()).digest(),'big')\n"
        "s=''\n"
        "while n: n,r=divmod(n,58); s=a[r]+s\n"
        "print('c4'+s.rjust(88,'1'))\" " +
            quoted(dir.path("in")),
        status);
    // Stops here if the script failed, since its error text would otherwise be compared as if it
    // were an ID.
    ASSERT_EQ(status, 0) << out;
    // print ends its output with a newline, which is not part of the ID.
    out.erase(out.find_last_not_of('\n') + 1);
    EXPECT_EQ(c4_id(in), out);
    EXPECT_EQ(c4_id(in).size(), 90u);
  }
}

TEST(MhlIgnore, PatternsAsTheHistoryRecordsThem) {
  const auto defaults = default_ignore_patterns();
  struct Case {
    // Paths are relative to the folder that holds the history, and dir says whether the path is
    // itself a folder, which matters for patterns ending in a slash.
    const char* path;
    bool dir;
    bool ignored;
  } cases[] = {
      {"ascmhl", true, true},
      {"ascmhl/0001_x.mhl", false, true},
      {"ascmhl_chain.xml", false, false},
      {".DS_Store", false, true},
      {"sub/.DS_Store", false, true},
      {"Aktarim_Raporu_2026-12-17_154455Z.html", false, true},
      {"Dogrulama_Raporu_2026-12-17_154455Z_2.html", false, true},
      {"Aktarim_Raporu.txt", false, false},
      {"C0001.MP4", false, false},
      {"sub/ascmhl/0001_sub.mhl", false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(mhl_ignored(defaults, c.path, c.dir), c.ignored) << c.path;
  // The leading slash ties the pattern to the root of the history: Clips/a.tmp matches, and the
  // same tail one folder deeper does not.
  EXPECT_TRUE(mhl_ignored({"/Clips/*.tmp"}, "Clips/a.tmp", false));
  EXPECT_FALSE(mhl_ignored({"/Clips/*.tmp"}, "Other/Clips/a.tmp", false));
  // A pattern ending in a slash matches folders only. A plain file called cache is kept, but
  // cache/x is ignored because the cache above it has to be a folder.
  EXPECT_FALSE(mhl_ignored({"cache/"}, "cache", false));
  EXPECT_TRUE(mhl_ignored({"cache/"}, "cache/x", false));
}

TEST(MhlHistory, GenerationFileNameFollowsTheFormat) {
  const auto t = std::chrono::system_clock::from_time_t(1797600000);  // 2026-12-18 13:20:00 UTC
  // The number is padded to four digits, the folder name is kept as it is, spaces and Turkish
  // letters included, and the time is written in UTC without colons.
  EXPECT_EQ(mhl_generation_file_name(3, "250101 Çekim - KART", t),
            "0003_250101 Çekim - KART_2026-12-18_132000Z.mhl");
}

// Two generations written one after another: both files and the chain validate, the chain
// holds each file's own C4, the first generation is never touched again, and what is read back
// is what was written, awkward names included.
TEST(MhlHistory, GenerationsAreAddedNeverRewritten) {
  TempDir dir;
  const std::string root = dir.path("250101 Düğün - A001");
  // One name needs XML escaping for its ampersand, angle brackets and quotes, and one file is
  // empty, so a size of 0 must still give a full record with a hash.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"C0001.MP4", pattern(200000, 1)}, {"R&D <\"özel\">.wav", pattern(10, 2)}, {"empty.xml", ""}};
  MhlGeneration g1;
  g1.creator.tool_version = "1.1.0";
  g1.creator.comment = "Karttan aktarım: A001";
  g1.creator.creation_date = std::chrono::system_clock::from_time_t(1797600000);
  g1.ignore = default_ignore_patterns();
  for (const auto& [name, bytes] : files) {
    write_file(root + "/" + name, bytes);
    MhlHash h;
    h.path = name;
    h.size = bytes.size();
    h.mtime_s = 1797600000;
    h.xxh3 = content_digest(bytes);
    // The action is not set here. Only the second generation sets it, which the read-back below
    // relies on.
    h.hash_date = g1.creator.creation_date;
    g1.hashes.push_back(h);
  }
  auto first = append_mhl_generation(root, g1);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(fs::path(*first).filename(), "0001_250101 Düğün - A001_2026-12-18_132000Z.mhl");
  // Taken before the second append, so that the comparison after it can show any rewrite of the
  // first file.
  const std::string first_bytes = slurp(*first);
  expect_history_valid(root);

  MhlGeneration g2 = g1;
  // 90 seconds on from 13:20:00 is 13:21:30, so the two file names differ in their time as well as
  // in their number.
  g2.creator.creation_date += std::chrono::seconds(90);
  for (MhlHash& h : g2.hashes) h.action = MhlAction::Verified;
  g2.process = MhlProcess::InPlace;
  auto second = append_mhl_generation(root, g2);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(fs::path(*second).filename().string().substr(0, 5), "0002_");
  EXPECT_EQ(slurp(*first), first_bytes);
  expect_history_valid(root);
  expect_chain_matches(root);

  auto h = read_mhl_history(root);
  ASSERT_TRUE(h) << h.error();
  ASSERT_EQ(h->generations.size(), 2u);
  EXPECT_EQ(h->generations[1].process, MhlProcess::InPlace);
  EXPECT_EQ(h->generations[0].creator.comment, "Karttan aktarım: A001");
  for (const auto& [name, bytes] : files) {
    // Only the second generation was marked Verified, so finding that action below shows that
    // latest() chose the newer of the two records for the name.
    const MhlHash* latest = h->latest(name);
    ASSERT_NE(latest, nullptr) << name;
    // The digest is taken from the file on disk, so the record is tied to the delivered bytes and
    // not just to what was passed in.
    EXPECT_EQ(*latest->xxh3, content_digest(slurp(root + "/" + name))) << name;
    EXPECT_EQ(latest->size, bytes.size());
    EXPECT_EQ(latest->action, MhlAction::Verified);
    EXPECT_EQ(latest->mtime_s, 1797600000);
  }
}

TEST(MhlHistory, AChainThatNoLongerMatchesIsReported) {
  TempDir dir;
  const std::string root = dir.path("d");
  write_file(root + "/a.mov", "abc");
  MhlGeneration g;
  // The nullopt leaves the modification time unset, and the last field keeps its default hash
  // date.
  g.hashes.push_back({"a.mov", 3, std::nullopt, content_digest("abc"), MhlAction::Original, {}});
  auto path = append_mhl_generation(root, g);
  ASSERT_TRUE(path);
  std::string text = slurp(*path);
  // Both words have eight letters, so the generation file keeps its length and stays well-formed.
  // Only its hash, as recorded in the chain, can show the edit.
  text.replace(text.find("original"), 8, "verified");
  write_file(*path, text);
  auto h = read_mhl_history(root);
  // Reading still succeeds; the mismatch is reported by check_mhl_chain and is not a read error.
  ASSERT_TRUE(h);
  const auto problems = check_mhl_chain(root, *h);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Nesil dosyası değişmiş"), std::string::npos);
}

// Stands in for the engine: it really writes the file into the delivery folder and returns the
// record the engine would report for it. The source path is only a label, as nothing is created
// there.
ObservedFile copied(const std::string& folder, const std::string& name, const std::string& bytes,
                    bool sidecar = false) {
  write_file(folder + "/" + name, bytes);
  ObservedFile f;
  f.name = name;
  f.source_path = "/media/card/DCIM/" + name;
  f.dest_folder = folder;
  f.dest_path = folder + "/" + name;
  f.size = bytes.size();
  f.digest = content_digest(bytes);
  f.outcome = FileOutcome::Copied;
  f.sidecar = sidecar;
  return f;
}

// A transfer, a second transfer that finds the files present, then checks of the delivery:
// each adds one generation, all of them validate, and what was changed, removed or added
// afterwards is found.
TEST(TransferProof, TransfersAndChecksEachAddAGeneration) {
  TempDir dir;
  FixedClock clock;
  const std::string folder = dir.path("250101 Çekim - A001");
  TransferProof proof("1.1.0", clock);

  // Calls for one assignment share its index and come in this order: begin_assignment, on_file for
  // each file, then finish_assignment, which writes the generations and the report.
  proof.begin_assignment(0);
  proof.on_file(0, copied(folder, "C0001.MP4", pattern(300000, 3)));
  proof.on_file(0, copied(folder, "C0001M01.XML", "<xml/>", true));
  // A failed file has neither a destination path nor a digest. It must appear in the report
  // through its message, but not in the history.
  ObservedFile failed;
  failed.name = "C0002.MP4";
  failed.dest_folder = folder;
  failed.size = 10;
  failed.outcome = FileOutcome::Failed;
  failed.message = "Okuma hatası (C0002.MP4): Input/output error";
  proof.on_file(0, failed);
  ProofOutput out = proof.finish_assignment(0, "A001", {folder}, folder, {failed.message}, false);
  // A file that failed to copy is not an error of the proof: its message was handed in for the
  // report, while out.errors is about writing the proof itself.
  EXPECT_TRUE(out.errors.empty()) << out.errors[0];
  ASSERT_EQ(out.generations.size(), 1u);
  ASSERT_FALSE(out.report_path.empty());
  const std::string report = slurp(out.report_path);
  EXPECT_NE(report.find("C0001M01.XML"), std::string::npos);
  EXPECT_NE(report.find(hex16(content_digest(pattern(300000, 3)))), std::string::npos);
  EXPECT_NE(report.find("Input/output error"), std::string::npos);
  EXPECT_EQ(report.find("http"), std::string::npos);  // nothing from the network
  expect_history_valid(folder);
  expect_chain_matches(folder);
  // C0002.MP4 never arrived, so the folder must verify with just the two files that did.
  expect_folder_verifies_clean(folder, {"C0001.MP4", "C0001M01.XML"});
  const std::string gen1 = slurp(out.generations[0]);
  EXPECT_NE(gen1.find("<xxh3 action=\"original\""), std::string::npos);
  EXPECT_NE(gen1.find("<process>transfer</process>"), std::string::npos);

  // The same card again: the engine skips both, and they are recorded as seen again.
  proof.begin_assignment(0);
  // copied() writes the same bytes over the existing files, so the folder's content does not
  // change between the two transfers.
  for (ObservedFile f : {copied(folder, "C0001.MP4", pattern(300000, 3)),
                         copied(folder, "C0001M01.XML", "<xml/>", true)}) {
    f.outcome = FileOutcome::Skipped;
    f.dest_path.clear();
    // A skipped file comes without a digest, yet the generation below must still hold an xxh3
    // entry for it, marked verified and not original.
    f.digest.reset();
    proof.on_file(0, f);
  }
  ProofOutput again = proof.finish_assignment(0, "A001", {folder}, folder, {}, false);
  EXPECT_TRUE(again.errors.empty());
  ASSERT_EQ(again.generations.size(), 1u);
  const std::string gen2 = slurp(again.generations[0]);
  EXPECT_EQ(gen2.find("action=\"original\""), std::string::npos);
  EXPECT_NE(gen2.find("<xxh3 action=\"verified\""), std::string::npos);
  // The second transfer must leave the first generation byte for byte as it was.
  EXPECT_EQ(slurp(out.generations[0]), gen1);
  expect_history_valid(folder);
  expect_chain_matches(folder);

  // A clean check.
  std::atomic<bool> cancel{false};
  MhlCreator creator;
  creator.tool_version = "1.1.0";
  std::vector<VerifyProgress> events;
  auto clean = verify_delivery(folder, cancel, [&](const VerifyProgress& p) { events.push_back(p); },
                               creator, clock);
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_TRUE(clean->success);
  EXPECT_EQ(clean->verified_files, 2u);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.back().done);
  // 300000 bytes for the clip and 6 for the text of the sidecar. The history and the report lie in
  // the same folder but are not counted.
  EXPECT_EQ(events.back().bytes_done, 300000u + 6u);
  EXPECT_NE(slurp(clean->generation_path).find("<process>in-place</process>"), std::string::npos);

  // Damage the delivery: one file changed, one removed, one added.
  std::string bytes = pattern(300000, 3);
  // Flips a single bit and keeps the length at 300000, so comparing sizes would miss the change
  // and only the hash finds it.
  bytes[150000] ^= 1;
  write_file(folder + "/C0001.MP4", bytes);
  fs::remove(folder + "/C0001M01.XML");
  write_file(folder + "/stray.txt", "x");
  // The progress callback may be null. The damage comes back as a normal result with success
  // false, not as an error.
  auto damaged = verify_delivery(folder, cancel, nullptr, creator, clock);
  ASSERT_TRUE(damaged) << damaged.error();
  EXPECT_FALSE(damaged->success);
  EXPECT_EQ(damaged->changed_files, std::vector<std::string>{"C0001.MP4"});
  EXPECT_EQ(damaged->missing_files, std::vector<std::string>{"C0001M01.XML"});
  EXPECT_EQ(damaged->new_files, std::vector<std::string>{"stray.txt"});
  const std::string gen4 = slurp(damaged->generation_path);
  EXPECT_NE(gen4.find("<xxh3 action=\"failed\""), std::string::npos);
  // Two transfers and a clean check came before, so this check writes number four. A check that
  // finds damage still adds its generation.
  EXPECT_EQ(fs::path(damaged->generation_path).filename().string().substr(0, 5), "0004_");
  expect_history_valid(folder);
  expect_chain_matches(folder);
  EXPECT_NE(slurp(damaged->report_path).find("stray.txt"), std::string::npos);
  EXPECT_EQ(slurp(out.generations[0]), gen1);
}

// The history records the hash the engine reports (taken while copying and confirmed by its
// read-back) rather than reading the copy once more.
TEST(TransferProof, RecordsTheEnginesHashWithoutReadingAgain) {
  TempDir dir;
  FixedClock clock;
  const std::string folder = dir.path("d");
  TransferProof proof("1.1.0", clock);
  proof.begin_assignment(0);
  ObservedFile f = copied(folder, "a.mov", "bytes on disk");
  // On purpose not the hash of the bytes written. Reading the copy again would put another value
  // in the history, and the leading zero shows that the hash is written with all 16 digits.
  f.digest = 0x0123456789abcdefULL;
  proof.on_file(0, f);
  ProofOutput out = proof.finish_assignment(0, "K", {folder}, folder, {}, false);
  ASSERT_EQ(out.generations.size(), 1u);
  EXPECT_NE(slurp(out.generations[0]).find(">0123456789abcdef</xxh3>"), std::string::npos);
}

TEST(DeliveryVerify, ACancelledCheckAddsNothing) {
  TempDir dir;
  FixedClock clock;
  const std::string folder = dir.path("d");
  TransferProof proof("1.1.0", clock);
  proof.begin_assignment(0);
  proof.on_file(0, copied(folder, "a.mov", pattern(5000, 1)));
  ASSERT_EQ(proof.finish_assignment(0, "K", {folder}, folder, {}, false).generations.size(), 1u);
  // Set before the check starts, so the check sees the request from the beginning.
  std::atomic<bool> cancel{true};
  auto r = verify_delivery(folder, cancel, nullptr, MhlCreator{}, clock);
  // Being cancelled is not an error: the call succeeds and the result carries the flag, with an
  // empty generation path.
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->success);
  EXPECT_TRUE(r->generation_path.empty());
  // Counts the generation files on disk, so that one written but not reported would be found too.
  // The one expected is from the transfer above.
  size_t generations = 0;
  for (const auto& e : fs::directory_iterator(folder + "/ascmhl"))
    generations += e.path().extension() == ".mhl";
  EXPECT_EQ(generations, 1u);
}

TEST(TransferProof, NothingDeliveredLeavesNothingBehind) {
  TempDir dir;
  FixedClock clock;
  const std::string folder = dir.path("d");
  // The folder exists beforehand, so the last line can check that not even an empty history folder
  // was added to it.
  fs::create_directories(folder);
  TransferProof proof("1.1.0", clock);
  proof.begin_assignment(0);
  ObservedFile f;
  f.name = "C0001.MP4";
  f.dest_folder = folder;
  f.outcome = FileOutcome::Failed;
  f.message = "İptal edildi: C0001.MP4";
  proof.on_file(0, f);
  ProofOutput out = proof.finish_assignment(0, "K", {folder}, folder, {f.message}, true);
  EXPECT_TRUE(out.generations.empty());
  EXPECT_TRUE(out.report_path.empty());
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(DeliveryVerify, AFolderWithoutHistoryIsRefused) {
  TempDir dir;
  FixedClock clock;
  write_file(dir.path("x/a.mov"), "a");
  std::atomic<bool> cancel{false};
  auto r = verify_delivery(dir.path("x"), cancel, nullptr, MhlCreator{}, clock);
  // Unlike a cancelled check, a folder with no history is an error, since there is nothing to
  // compare the files with.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("ASC MHL geçmişi yok"), std::string::npos);
}

}  // namespace
}  // namespace melvora::file_ops
