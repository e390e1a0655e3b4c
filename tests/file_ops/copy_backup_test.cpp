// The copy engine with a backup folder: one read of the card feeds both destinations, each is
// verified on its own, and a move leaves the card only when both copies are in place.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "file_ops/ascmhl.h"
#include "file_ops/copy_engine.h"
#include "file_ops/copy_test_support.h"
#include "file_ops/destination_names.h"
#include "file_ops/mhl_test_support.h"
#include "file_ops/previews.h"
#include "file_ops/staged_batches.h"

namespace melvora::file_ops {
namespace {

using namespace testing;
using namespace mhl_testing;

// FaultIo that also counts the bytes read from the card and can fail every write (or flush)
// into copies under one destination root: the faults of FaultIo go by file name, which both
// destinations share.
class BackupIo : public FaultIo {
 public:
  // While this is empty no reads are counted.
  std::string card_root;
  std::string failing_root;  // writes to copies created under here fail
  std::string failing_name;  // when set, only the copies of this file there fail
  // A negative errno, returned from write() in place of a byte count.
  int failing_error = -ENOSPC;

  // Read without the lock, which is why the counter is atomic.
  uint64_t card_bytes_read() const { return card_bytes_.load(); }

  int open_read(const std::string& path) override {
    const int fd = FaultIo::open_read(path);
    // The slash is added before comparing so that a sibling whose name merely starts the same does
    // not count: with the root /tmp/a, /tmp/ab/x is left out.
    if (fd >= 0 && !card_root.empty() && path.starts_with(card_root + "/")) {
      std::lock_guard lock(m_);
      card_fds_.insert(fd);
    }
    return fd;
  }
  int create_exclusive(const std::string& path, mode_t mode) override {
    // The descriptor is marked when the file is created, because write() gets only a number and
    // could not tell which destination it belongs to.
    const int fd = FaultIo::create_exclusive(path, mode);
    if (fd >= 0 && !failing_root.empty() && path.starts_with(failing_root + "/") &&
        (failing_name.empty() || base_of(path) == failing_name)) {
      std::lock_guard lock(m_);
      failing_fds_.insert(fd);
    }
    return fd;
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    const ssize_t r = FaultIo::read(fd, buf, n);
    // The lock is taken after the real read, so a slow read does not hold up the other threads.
    // Only bytes actually returned are added; end of file gives 0 and errors are negative.
    std::lock_guard lock(m_);
    if (r > 0 && card_fds_.contains(fd)) card_bytes_ += static_cast<uint64_t>(r);
    return r;
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    {
      std::lock_guard lock(m_);
      // Refused before the real write, so not one byte reaches the file.
      if (failing_fds_.contains(fd)) return failing_error;
    }
    return FaultIo::write(fd, buf, n);
  }
  int close(int fd) override {
    {
      std::lock_guard lock(m_);
      card_fds_.erase(fd);
      failing_fds_.erase(fd);
    }
    return FaultIo::close(fd);
  }

 private:
  std::mutex m_;
  std::set<int> card_fds_, failing_fds_;
  std::atomic<uint64_t> card_bytes_{0};
};

// A card, a main base and a backup base (on another file system when /dev/shm is one).
struct TwoWay {
  // When another file system is asked for and there is none, the backup goes to the usual
  // temporary folder, so the tests still run, only without crossing devices.
  explicit TwoWay(bool other_device = false)
      : backup_dir(other_device && other_file_system().path ? *other_file_system().path
                                                              : fs::temp_directory_path()) {
    io.card_root = card_dir.path();
  }
  // Members are built in this order and destroyed in reverse: the folders and the io come before
  // the engine that uses them, and outlive it.
  TempDir dir, card_dir, backup_dir;
  BackupIo io;
  ManualClock clock;
  CopyEngine engine{io, clock};
  RecordingSink sink;
  std::vector<MediaFile> files;

  // A folder inside dir that nothing here creates, as a main base need not exist yet. The backup
  // is the temporary folder itself, because a missing backup folder is refused.
  std::string base() const { return dir.path("base"); }
  std::string backup() const { return backup_dir.path(); }
  std::string folder() const { return base() + "/Acme/250101 Shoot - K1"; }
  std::string bfolder() const { return backup() + "/Acme/250101 Shoot - K1"; }
  std::string card(const std::string& name) const { return card_dir.path(name); }
  // Writes the file to the card and lists it for the engine. A sidecar that should be found
  // without being listed is written with write_file alone.
  void add(const std::string& name, const std::string& content, const char* kind = "video") {
    write_file(card(name), content);
    files.push_back(media(card(name)));
    files.back().kind = kind;
  }
  Result<std::vector<CopyResult>> run(bool keep, bool verify, CopyOptions options = {}) {
    // Fills in the usual backup unless the test names its own. A run without any backup therefore
    // cannot go through here and has to call the engine directly.
    if (options.backup_base_path.empty()) options.backup_base_path = backup();
    return engine.copy_assignments(sink, files,
                                   {CopyAssignment{"Acme", "Shoot", "250101", "K1", base(), 0,
                                                   files.size() - 1}},
                                   keep, verify, options);
  }
};

// A large clip (read ahead, its own batch), small clips copied ahead together, a photo, and
// sidecars: one unlisted beside a clip and one beside the photo.
void add_card(TwoWay& t) {
  t.add("C0001.MP4", pattern(kStagedFileLimit + 3 * MiB + 5, 1));
  t.add("C0002.MP4", pattern(90000, 2));
  t.add("C0003.MP4", pattern(5000, 3));
  t.add("IMG_0001.JPG", pattern(70000, 4), "photo");
  write_file(t.card("C0002.XML"), "<meta clip=\"C0002\"/>");
  write_file(t.card("IMG_0001.XMP"), "<x:xmpmeta/>");
}

// Sorted by name and with the sidecars, to compare directly with a folder listing. Photos are
// expected in a sibling folder with " - Photo" added to its name.
const std::vector<std::string> kClipFolder = {"C0001.MP4", "C0002.MP4", "C0002.XML", "C0003.MP4"};
const std::vector<std::string> kPhotoFolder = {"IMG_0001.JPG", "IMG_0001.XMP"};

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Sorted so that the comparison does not depend on the order in which the JSON keeps its keys.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(CopyBackup, CopyAndMoveFillBothDestinationsFromOneReadOfTheCard) {
  // Both copy and move run with and without the verify pass, and each of the two also runs with
  // the backup on another file system.
  struct Case {
    bool keep, verify, other_device;
  } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keep " << c.keep << " verify " << c.verify);
    TwoWay t(c.other_device);
    add_card(t);
    // The contents are kept before the run, because a move leaves nothing on the card to compare
    // with.
    std::map<std::string, std::string> originals;
    // card_total includes the sidecars, listed_total does not. The byte counts in the results and
    // in the progress events follow the listed files only.
    uint64_t card_total = 0, listed_total = 0;
    for (const auto& e : fs::directory_iterator(t.card_dir.path())) {
      originals[e.path().filename().string()] = read_file(e.path().string());
      card_total += fs::file_size(e.path());
    }
    for (const MediaFile& f : t.files) listed_total += f.size;

    auto r = t.run(c.keep, c.verify);
    ASSERT_TRUE(r) << r.error();
    const CopyResult& res = (*r)[0];
    EXPECT_TRUE(res.success) << (res.errors.empty() ? "" : res.errors[0]);
    ASSERT_TRUE(res.backup);
    EXPECT_TRUE(res.backup->success) << (res.backup->errors.empty() ? "" : res.backup->errors[0]);
    EXPECT_EQ(res.backup->dest_path, t.bfolder());
    EXPECT_EQ(res.dest_path, t.folder());
    // Each side reports the full amount for itself. The two are not added up, although the card
    // was read only once.
    EXPECT_EQ(res.bytes_transferred, listed_total);
    EXPECT_EQ(res.backup->bytes_transferred, listed_total);
    EXPECT_EQ(res.total_files, 4u);

    // Byte for byte in both, and nothing else there.
    for (const std::string& root : {t.folder(), t.bfolder()}) {
      EXPECT_EQ(entries(root), kClipFolder) << root;
      EXPECT_EQ(entries(root + " - Photo"), kPhotoFolder) << root;
      for (const std::string& n : kClipFolder) EXPECT_EQ(read_file(root + "/" + n), originals[n]) << n;
      for (const std::string& n : kPhotoFolder)
        EXPECT_EQ(read_file(root + " - Photo/" + n), originals[n]) << n;
    }
    // The card is read once (twice with verify-source, whose second read is the point).
    EXPECT_EQ(t.io.card_bytes_read(), c.verify ? 2 * listed_total + (card_total - listed_total)
                                               : card_total);
    // Opens must agree with the bytes. With L listed and S sidecar bytes, a plain run reads L + S
    // in one open per file; with verify, the listed files are opened again and the sum is 2L + S.
    for (const MediaFile& f : t.files) EXPECT_EQ(t.io.opens_of(f.name), c.verify ? 2 : 1) << f.name;
    // After a move the card must be empty, which includes the sidecars nobody listed.
    EXPECT_EQ(entries(t.card_dir.path()).empty(), !c.keep);

    // Progress counts the card's bytes once.
    const auto events = t.sink.payloads("copy-progress");
    ASSERT_FALSE(events.empty());
    // Checked on each event and not just the last one, since counting the writes to both
    // destinations would run up to twice the listed size.
    for (const Json& e : events) EXPECT_LE(e["bytes_copied"].get<uint64_t>(), listed_total);
    EXPECT_EQ(events.back()["bytes_copied"].get<uint64_t>(), listed_total);
    EXPECT_EQ(events.back()["total_bytes"].get<uint64_t>(), listed_total);

    const Json j = res;
    ASSERT_TRUE(j.contains("backup"));
    // The exact set of keys. No proof was asked for in this run, so the backup carries no report
    // or history keys.
    EXPECT_EQ(keys_of(j["backup"]),
              (std::vector<std::string>{"bytes_transferred", "dest_path", "errors", "failed_files",
                                        "renamed_files", "skipped_files", "success"}));
  }
}

TEST(CopyBackup, WithoutABackupFolderTheResultHasNoBackupKey) {
  // Three ways to say that there is no backup: the key is missing, null or empty. All must act the
  // same.
  for (const char* args : {R"({})", R"({"backupBasePath": null})", R"({"backupBasePath": ""})"}) {
    TwoWay t;
    add_card(t);
    auto options = copy_options_from(Json::parse(args));
    ASSERT_TRUE(options);
    // Goes to the engine directly, because run() would put a backup folder into the empty option.
    // The indices 0 to 3 are the four listed files.
    auto r = t.engine.copy_assignments(
        t.sink, t.files, {CopyAssignment{"Acme", "Shoot", "250101", "K1", t.base(), 0, 3}}, true,
        false, *options);
    ASSERT_TRUE(r) << r.error();
    const Json j = (*r)[0];
    EXPECT_FALSE(j.contains("backup")) << args;
    // The number of keys is fixed, so a key that slips into the result of a run without a backup
    // is caught even if it has another name.
    EXPECT_EQ(j.size(), 12u) << args;
    EXPECT_TRUE(entries(t.backup()).empty());
  }
}

// One destination refuses every write; the other takes the files. When moving, the card keeps
// every file, and the result says which side holds what.
TEST(CopyBackup, AFailureOnOneDestinationKeepsTheSource) {
  for (const bool backup_fails : {true, false}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "backup fails " << backup_fails << " keep " << keep);
      TwoWay t;
      add_card(t);
      // failing_name stays empty, so each file created under this root fails, sidecars included.
      t.io.failing_root = backup_fails ? t.backup() : t.base();
      auto r = t.run(keep, false);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      ASSERT_TRUE(res.backup);
      // The assignment as a whole fails whichever side refused the files, even when the main
      // folder is complete.
      EXPECT_FALSE(res.success);
      const std::string good = backup_fails ? t.folder() : t.bfolder();
      const std::string bad = backup_fails ? t.bfolder() : t.folder();
      EXPECT_EQ(entries(good), kClipFolder);
      EXPECT_EQ(entries(good + " - Photo"), kPhotoFolder);
      EXPECT_EQ(entries(bad), std::vector<std::string>{});  // no copy, no temporary
      EXPECT_EQ(entries(bad + " - Photo"), std::vector<std::string>{});
      // Every clip and sidecar stays on the card.
      EXPECT_EQ(entries(t.card_dir.path()).size(), 6u);
      if (backup_fails) {
        // The outer count is for the main folder alone, so it stays at 0 although success is
        // false; the failures are counted in the backup's part.
        EXPECT_EQ(res.failed_files, 0u);
        EXPECT_EQ(res.total_files, 4u);
        EXPECT_FALSE(res.backup->success);
        EXPECT_EQ(res.backup->failed_files, 4u);
        EXPECT_EQ(res.backup->bytes_transferred, 0u);
        ASSERT_FALSE(res.backup->errors.empty());
        EXPECT_NE(res.backup->errors[0].find("Yazma hatası (C0001.MP4)"), std::string::npos)
            << res.backup->errors[0];
        // Each backup error also appears in the main list with this prefix, so a reader of the
        // outer errors alone still learns of it. Adding the booleans counts them.
        size_t prefixed = 0;
        for (const std::string& e : res.errors) prefixed += e.starts_with("Yedek klasör: ");
        EXPECT_EQ(prefixed, res.backup->errors.size());
        // Only a move names retained files, because in a copy nothing was meant to leave the card.
        // The listed files are named here, in card order.
        EXPECT_EQ(res.source_retained_files,
                  keep ? std::vector<std::string>{}
                       : (std::vector<std::string>{"C0001.MP4", "C0002.MP4", "C0003.MP4", "IMG_0001.JPG"}));
      } else {
        EXPECT_EQ(res.failed_files, 4u);
        EXPECT_TRUE(res.backup->success);
        EXPECT_EQ(res.backup->failed_files, 0u);
        EXPECT_TRUE(res.backup->errors.empty());
        // Failures of the main folder itself carry no prefix, so the prefix tells the two sides
        // apart.
        for (const std::string& e : res.errors) EXPECT_FALSE(e.starts_with("Yedek klasör: ")) << e;
      }
    }
  }
}

TEST(CopyBackup, CancelRemovesPartialCopiesFromBothDestinations) {
  // Small files are copied ahead in a batch, large ones one by one.
  for (const uint64_t size : {uint64_t{3000}, kStagedFileLimit + 3000}) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(::testing::Message() << size << " keep " << keep);
      TwoWay t;
      for (int i = 1; i <= 4; ++i) t.add("c" + std::to_string(i) + ".mp4", pattern(size, i));
      // The request comes from inside the read of the third file, so the first two must end up
      // complete and the last two must not appear at all.
      t.io.source["c3.mp4"].on_read = [&] { t.engine.cancel_copy(); };
      auto r = t.run(keep, false);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      EXPECT_TRUE(res.cancelled);
      EXPECT_FALSE(res.success);
      ASSERT_TRUE(res.backup);
      EXPECT_FALSE(res.backup->success);
      // c3, whose copy was cut off, and c4, which was never delivered. Both sides count the same
      // two.
      EXPECT_EQ(res.failed_files, 2u);
      EXPECT_EQ(res.backup->failed_files, 2u);
      for (const std::string& root : {t.folder(), t.bfolder()}) {
        EXPECT_EQ(entries(root), (std::vector<std::string>{"c1.mp4", "c2.mp4"})) << root;
        // Looks for leftover temporary files, which the listing above would not reveal.
        EXPECT_EQ(hidden(root), std::vector<std::string>{}) << root;
      }
      // The files that were not delivered are still on the card, even in a move.
      for (int i = 3; i <= 4; ++i) EXPECT_TRUE(fs::exists(t.card("c" + std::to_string(i) + ".mp4")));
    }
  }
}

// An earlier copy in one destination only: the other gets the file, from one read of the card;
// a different file under the same name is renamed only where it collides.
TEST(CopyBackup, PresenceAndRenamesAreDecidedPerDestination) {
  for (const bool backup_has_it : {true, false}) {
    SCOPED_TRACE(backup_has_it);
    TwoWay t;
    t.add("A.MP4", pattern(kStagedFileLimit + 100, 1));
    t.add("B.MP4", pattern(20000, 2));
    t.add("C.MP4", pattern(30000, 3));
    // The same checks run with the sides swapped, so neither destination may be treated as the one
    // that decides for both.
    const std::string has = backup_has_it ? t.bfolder() : t.folder();
    const std::string lacks = backup_has_it ? t.folder() : t.bfolder();
    // A and B are on this side with the same bytes as on the card, so they count as already
    // delivered here and are still owed to the other side.
    write_file(has + "/A.MP4", read_file(t.card("A.MP4")));
    write_file(has + "/B.MP4", read_file(t.card("B.MP4")));
    write_file(lacks + "/C.MP4", "another shoot's C");  // taken there by something else
    auto r = t.run(false, false);
    ASSERT_TRUE(r) << r.error();
    const CopyResult& res = (*r)[0];
    ASSERT_TRUE(res.backup);
    EXPECT_TRUE(res.success) << res.errors[0];
    const std::vector<std::string> skipped = {"A.MP4", "B.MP4"};
    // Each side lists only what it skipped itself; the other side's list must be empty.
    EXPECT_EQ(backup_has_it ? res.backup->skipped_files : res.skipped_files, skipped);
    EXPECT_EQ(backup_has_it ? res.skipped_files : res.backup->skipped_files, std::vector<std::string>{});
    EXPECT_EQ(backup_has_it ? res.renamed_files : res.backup->renamed_files,
              std::vector<std::string>{"C.MP4"});
    EXPECT_EQ(backup_has_it ? res.backup->renamed_files : res.renamed_files, std::vector<std::string>{});
    // The stranger's C.MP4 keeps its name and the new clip becomes C_2.MP4, while the side without
    // a collision keeps the plain name below.
    EXPECT_EQ(entries(lacks), (std::vector<std::string>{"A.MP4", "B.MP4", "C.MP4", "C_2.MP4"}));
    EXPECT_EQ(entries(has), (std::vector<std::string>{"A.MP4", "B.MP4", "C.MP4"}));
    EXPECT_EQ(read_file(lacks + "/A.MP4"), read_file(t.card("A.MP4")));
    EXPECT_EQ(read_file(lacks + "/C_2.MP4"), pattern(30000, 3));
    EXPECT_EQ(read_file(has + "/C.MP4"), pattern(30000, 3));
    // Nothing written for the copies already there; each file copied once from the card.
    int a_creates = 0;
    // Matches part of the name, so any created file whose name contains A.MP4 is counted. Just one
    // is expected, on the side that lacked the clip.
    for (const std::string& n : t.io.created_names()) a_creates += n.find("A.MP4") != std::string::npos;
    EXPECT_EQ(a_creates, 1);
    // An upper bound: each clip read once in full, plus room for the partial reads that decide
    // whether a file is already there. Reading the card once per destination would go over it.
    EXPECT_LE(t.io.card_bytes_read(), (kStagedFileLimit + 100) + 20000 + 30000 + 4 * kPresenceWindow);
    // A file one side had already stays on the card; the one both took leaves it.
    EXPECT_TRUE(fs::exists(t.card("A.MP4")));
    EXPECT_TRUE(fs::exists(t.card("B.MP4")));
    // Renamed on one side but newly copied to both, so it may leave the card.
    EXPECT_FALSE(fs::exists(t.card("C.MP4")));
  }
}

TEST(CopyBackup, ProofIsWrittenInBothDestinations) {
  TwoWay t(true);
  add_card(t);
  // Only the proof is asked for here; run() adds the backup folder.
  auto r = t.run(true, false, {.proof = true});
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  ASSERT_TRUE(res.success);
  ASSERT_TRUE(res.backup);
  EXPECT_TRUE(res.proof_errors.empty());
  EXPECT_TRUE(res.backup->proof_errors.empty());
  // Two per destination, since the clip folder and the photo folder each keep a history of their
  // own.
  ASSERT_EQ(res.ascmhl_files.size(), 2u);
  ASSERT_EQ(res.backup->ascmhl_files.size(), 2u);
  // One report per side, written in the clip folder even though it has a photo folder beside it.
  EXPECT_EQ(fs::path(res.report_path).parent_path(), t.folder());
  EXPECT_EQ(fs::path(res.backup->report_path).parent_path(), t.bfolder());
  for (const std::string& f : res.backup->ascmhl_files) EXPECT_TRUE(f.starts_with(t.backup() + "/")) << f;
  for (const std::string& root : {t.folder(), t.bfolder()}) {
    for (const std::string& folder : {root, root + " - Photo"}) {
      expect_history_valid(folder);
      expect_chain_matches(folder);
    }
    // The unlisted sidecars must be in the history as well, or they would show up as files the
    // history does not know.
    expect_folder_verifies_clean(root, {"C0001.MP4", "C0002.MP4", "C0002.XML", "C0003.MP4"});
    expect_folder_verifies_clean(root + " - Photo", {"IMG_0001.JPG", "IMG_0001.XMP"});
  }
  const Json j = res;
  EXPECT_EQ(j["backup"]["report_path"], res.backup->report_path);
  EXPECT_EQ(j["backup"]["ascmhl_files"].size(), 2u);
  EXPECT_TRUE(j["backup"]["proof_errors"].empty());
}

TEST(CopyBackup, RefusesABackupFolderThatOverlapsTheMainOneOrIsMissing) {
  TempDir dir;
  const std::string main = dir.path("main");
  fs::create_directories(main + "/inner");
  fs::create_directories(dir.path("other"));
  fs::create_directory_symlink(main, dir.path("link"));
  // An empty error means that the pair is accepted.
  struct Case {
    std::string backup, base, error;
  } cases[] = {
      {main, main, "Yedek klasör ana klasörle aynı olamaz"},
      {dir.path("link"), main + "/", "Yedek klasör ana klasörle aynı olamaz"},
      {main + "/../main/.", main, "Yedek klasör ana klasörle aynı olamaz"},
      {main + "/inner", main, "Yedek klasör ana klasörün içinde olamaz"},
      {dir.path(), main, "Yedek klasör ana klasörü içeremez"},
      {dir.path(), dir.path("main/not/yet"), "Yedek klasör ana klasörü içeremez"},
      {dir.path("missing"), main, "Yedek klasör bulunamadı: " + dir.path("missing")},
      {dir.path("other"), main, ""},
      {dir.path("other"), dir.path("other-not-inside"), ""},
  };
  // The last pair shares the start of its name: other-not-inside begins with "other" but is not
  // inside it, so folders have to be compared as folders and not as text.
  for (const Case& c : cases) {
    auto ok = check_backup_base(c.backup, c.base);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << c.backup << " " << ok.error();
    } else {
      ASSERT_FALSE(ok) << c.backup << " vs " << c.base;
      EXPECT_EQ(ok.error(), c.error) << c.backup << " vs " << c.base;
    }
  }
  // The engine refuses before it writes anything.
  TwoWay t;
  add_card(t);
  // The backup has to exist here, or the run would be refused as a missing folder and not for the
  // overlap.
  fs::create_directories(t.base() + "/Acme");
  auto r = t.run(true, false, {.backup_base_path = t.base() + "/Acme"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Yedek klasör ana klasörün içinde olamaz");
  // Not even the assignment folder may be left behind by a refused run.
  EXPECT_FALSE(fs::exists(t.folder()));
}

TEST(CopyBackup, PathsOnSameDeviceLookAtTheNearestExistingFolder) {
  TempDir dir;
  // The second path does not exist, so the answer comes from the nearest folder above it that
  // does, here dir itself.
  auto same = paths_on_same_device(dir.path(), dir.path("not/made/yet"));
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(*same);
  // This tests that the call failed, not that the devices differ: an empty path gives an error,
  // while a "no" would be a result holding false.
  EXPECT_FALSE(paths_on_same_device("", dir.path()));
  const OtherFileSystem other = other_file_system();
  // Only the comparison across devices is skipped; the checks above have already run.
  if (!other.path) GTEST_SKIP() << other.why_not;
  auto differ = paths_on_same_device(dir.path("x"), (*other.path / "nothing/here").string());
  ASSERT_TRUE(differ) << differ.error();
  EXPECT_FALSE(*differ);
}

// This process's own mount table (each test runs in its own process), so what a test mounts
// goes away with it; empty when that works, else why not.
std::string private_mounts() {
  // The lambda runs once per process and its answer is kept, so a second call does not unshare
  // again.
  static const std::string why_not = []() -> std::string {
    if (::geteuid() != 0) return "mounting needs root";
    // Gives this process its own copy of the mount table.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // The new table can still share mount events with the old one. Making everything private,
    // recursively from the root, keeps the bind mounts of the test from showing up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private mounts: ") + std::strerror(errno);
    return "";
  }();
  return why_not;
}

struct Mounted {
  std::string at;
  // Unmounts at the end of the scope, also when an ASSERT leaves the test early. The detach flag
  // takes the mount out of the tree even if it is busy, and on a path that was never mounted the
  // call merely fails.
  ~Mounted() {
    if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
};

// The main folder under other names: a bind mount, the main folder's parent bound elsewhere,
// relative paths, a link inside the backup; and a backup that is a file.
TEST(CopyBackupAttack, TheMainFolderUnderAnotherNameIsRefused) {
  TempDir dir;
  const std::string main = dir.path("main");
  fs::create_directories(main + "/inner");
  fs::create_directories(dir.path("other"));
  fs::create_directories(dir.path("backup"));
  write_file(dir.path("a-file"), "x");
  fs::create_directory_symlink(main, dir.path("other/to-main"));
  fs::create_directory_symlink(dir.path("backup"), dir.path("to-backup"));
  struct Case {
    std::string backup, base, error;
  } cases[] = {
      {dir.path("other/to-main/inner"), main, "Yedek klasör ana klasörün içinde olamaz"},
      {dir.path("backup"), dir.path("to-backup/sub/not-yet"), "Yedek klasör ana klasörü içeremez"},
      {dir.path("a-file"), main, "Yedek klasör bulunamadı: " + dir.path("a-file")},
      {dir.path("a-file/"), main, "Yedek klasör bulunamadı: " + dir.path("a-file/")},
      {main + "/inner/..", main, "Yedek klasör ana klasörle aynı olamaz"},
      {main + "//", main + "/./", "Yedek klasör ana klasörle aynı olamaz"},
  };
  for (const Case& c : cases) {
    auto ok = check_backup_base(c.backup, c.base);
    ASSERT_FALSE(ok) << c.backup << " vs " << c.base;
    EXPECT_EQ(ok.error(), c.error) << c.backup << " vs " << c.base;
  }
  // Relative to the working folder, as the process would write them.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  struct Rel {
    std::string backup, base, error;
  } relative[] = {
      {"main", "main", "Yedek klasör ana klasörle aynı olamaz"},
      {"main", dir.path("main"), "Yedek klasör ana klasörle aynı olamaz"},
      {"main/inner", "main", "Yedek klasör ana klasörün içinde olamaz"},
      {".", "main", "Yedek klasör ana klasörü içeremez"},
      {".", "new-base", "Yedek klasör ana klasörü içeremez"},
      {"backup", "new/base", ""},
  };
  for (const Rel& c : relative) {
    auto ok = check_backup_base(c.backup, c.base);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << c.backup << " vs " << c.base << ": " << ok.error();
    } else {
      // EXPECT and not ASSERT: an ASSERT would leave the test with the working folder still inside
      // dir.
      EXPECT_FALSE(ok) << c.backup << " vs " << c.base;
      if (!ok) { EXPECT_EQ(ok.error(), c.error) << c.backup << " vs " << c.base; }
    }
  }
  fs::current_path(was);

  // The links and relative paths above have been checked by now; only the bind mounts need root.
  if (const std::string why = private_mounts(); !why.empty()) GTEST_SKIP() << why;
  fs::create_directories(dir.path("bound-main"));
  fs::create_directories(dir.path("bound-parent"));
  // Declared after dir, so they are destroyed first and both mounts are gone before dir is.
  Mounted m1{dir.path("bound-main")}, m2{dir.path("bound-parent")};
  // A bind mount is not a link, so resolving the path still gives bound-main. Comparing resolved
  // names would see two different folders, though both are the same one.
  ASSERT_EQ(::mount(main.c_str(), dir.path("bound-main").c_str(), nullptr, MS_BIND, nullptr), 0);
  // Binds the parent, so main can also be reached as bound-parent/main. The bind is not recursive,
  // so the first mount does not appear inside it.
  ASSERT_EQ(::mount(dir.path().c_str(), dir.path("bound-parent").c_str(), nullptr, MS_BIND, nullptr), 0);
  // Aliases are tried on the backup side and on the base side, and the last but one has a base
  // that does not exist yet below the bound folder.
  Case bound[] = {
      {dir.path("bound-main"), main, "Yedek klasör ana klasörle aynı olamaz"},
      {main, dir.path("bound-main/"), "Yedek klasör ana klasörle aynı olamaz"},
      {dir.path("bound-main/inner"), main, "Yedek klasör ana klasörün içinde olamaz"},
      {dir.path("bound-parent"), main, "Yedek klasör ana klasörü içeremez"},
      {dir.path("backup"), dir.path("bound-parent/backup/x"), "Yedek klasör ana klasörü içeremez"},
      {main + "/inner", dir.path("bound-main/"), "Yedek klasör ana klasörün içinde olamaz"},
  };
  for (const Case& c : bound) {
    auto ok = check_backup_base(c.backup, c.base);
    EXPECT_FALSE(ok) << c.backup << " vs " << c.base;
    if (!ok) { EXPECT_EQ(ok.error(), c.error) << c.backup << " vs " << c.base; }
  }
}

// A clip whose backup takes the clip but refuses its sidecar: the clip may leave the card, the
// sidecar stays there, and the result names it among the files the card kept.
TEST(CopyBackupAttack, ASidecarTheBackupRefusesStaysOnTheCardAndIsNamed) {
  // One size on each side of the staging limit, so the clip goes once through the batch copy and
  // once through the copy of large files.
  for (const uint64_t size : {uint64_t{9000}, kStagedFileLimit + MiB}) {
    SCOPED_TRACE(size);
    TwoWay t;
    t.add("C0002.MP4", pattern(size, 2));
    write_file(t.card("C0002.XML"), "<meta/>");
    t.io.failing_root = t.backup();
    // Limits the fault to the sidecar; the clip itself reaches the backup.
    t.io.failing_name = "C0002.XML";
    auto r = t.run(false, false);
    ASSERT_TRUE(r) << r.error();
    const CopyResult& res = (*r)[0];
    ASSERT_TRUE(res.backup);
    EXPECT_EQ(entries(t.folder()), (std::vector<std::string>{"C0002.MP4", "C0002.XML"}));
    EXPECT_EQ(entries(t.bfolder()), (std::vector<std::string>{"C0002.MP4"}));
    // The clip is in both places and leaves the card. The sidecar is in the main folder only and
    // has to stay.
    EXPECT_EQ(entries(t.card_dir.path()), std::vector<std::string>{"C0002.XML"});
    // Sidecar problems do not fail the assignment; they are in the errors.
    EXPECT_TRUE(res.success);
    EXPECT_TRUE(res.backup->success);
    ASSERT_EQ(res.backup->errors.size(), 1u);
    // The same message once more with the prefix, and nothing else, since the main folder had no
    // trouble.
    EXPECT_EQ(res.errors, std::vector<std::string>{"Yedek klasör: " + res.backup->errors[0]});
    EXPECT_NE(res.backup->errors[0].find("C0002.XML"), std::string::npos) << res.backup->errors[0];
    // The sidecar was never listed by the caller, so this entry is how the caller learns that the
    // card still holds something.
    EXPECT_EQ(res.source_retained_files, std::vector<std::string>{"C0002.XML"});
  }
}

TEST(CopyBackupAttack, PathsOnSameDeviceAnswerForThePathTheKernelWouldTake) {
  TempDir dir;
  const OtherFileSystem other = other_file_system();
  // A link into another file system, then "..": the kernel goes up from the link's target.
  if (other.path) {
    TempDir far(*other.path);
    fs::create_directories(far.path("sub"));
    fs::create_directory_symlink(far.path("sub"), dir.path("link"));
    // Both paths lead to far: the kernel follows link to far/sub and then goes up. Removing
    // "link/.." as text would give dir instead, which is on the other file system.
    for (const std::string& p : {dir.path("link/../not/yet"), dir.path("link/..")}) {
      auto same = paths_on_same_device(p, far.path());
      ASSERT_TRUE(same) << p << ": " << same.error();
      EXPECT_TRUE(*same) << p;
      auto differ = paths_on_same_device(p, dir.path());
      ASSERT_TRUE(differ) << differ.error();
      EXPECT_FALSE(*differ) << p;
    }
  }
  // Two links that point at each other, so following either one never ends.
  fs::create_symlink(dir.path("loop-b"), dir.path("loop-a"));
  fs::create_symlink(dir.path("loop-a"), dir.path("loop-b"));
  auto loop = paths_on_same_device(dir.path("loop-a/x"), dir.path());
  // The loop must come back as an error. Treating it like a folder that does not exist yet and
  // climbing to the parent would give a wrong answer.
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find(error_text(ELOOP)), std::string::npos) << loop.error();
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  auto rel = paths_on_same_device("not/made", ".");
  // Put back before the first ASSERT, so a failure cannot leave the process in dir.
  fs::current_path(was);
  ASSERT_TRUE(rel) << rel.error();
  EXPECT_TRUE(*rel);
}

// A backup whose assignment folder cannot be made: the main result carries that once, prefixed.
TEST(CopyBackupAttack, ABackupFolderThatCannotBeMadeIsReportedOnce) {
  TwoWay t;
  add_card(t);
  // A plain file under the customer's name, so no folder can be made below it.
  write_file(t.backup() + "/Acme", "a file where the customer folder goes");
  auto r = t.run(true, false);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  ASSERT_TRUE(res.backup);
  EXPECT_FALSE(res.success);
  EXPECT_FALSE(res.backup->success);
  // One error for the folder, not one for each of the four files that could not go there.
  ASSERT_EQ(res.backup->errors.size(), 1u);
  EXPECT_TRUE(res.backup->errors[0].starts_with("Klasör oluşturulamadı: ")) << res.backup->errors[0];
  EXPECT_EQ(res.errors, std::vector<std::string>{"Yedek klasör: " + res.backup->errors[0]});
  // This is a copy, so the card must still hold the four listed files and the two sidecars.
  EXPECT_EQ(entries(t.card_dir.path()).size(), 6u);
}

}  // namespace
}  // namespace melvora::file_ops
