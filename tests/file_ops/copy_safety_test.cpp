// What keeps the card's only copy safe: a source that changes after it was read, one that
// vanishes, sidecars at every crash point, leftovers of killed runs, names that lead back to the
// source, names from the page that would leave the folder, and sidecar verification.
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "copy_test_support.h"
#include "file_ops/copy_engine.h"
#include "file_ops/destination_names.h"
#include "file_ops/staged_batches.h"

namespace melvora::file_ops {
namespace {

using namespace testing;

void set_mtime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(CopySafety, ASourceChangedAfterItsReadStaysAndFailsAVanishedOneIsSaidSo) {
  const std::string changed_text =
      "Kaynak dosya aktarım sırasında değişti (a.mp4): kopyası hedefe bırakılmadı, kaynak kartta korundu";
  const std::string vanished_text =
      "Kaynak dosya aktarım sırasında karttan kayboldu (a.mp4): doğrulanan kopya hedefte, kartta artık yok";
  struct Change {
    const char* label;
    std::function<void(const std::string&)> apply;  // on the card file, after it was read
    bool vanishes;
  };
  const std::vector<Change> changes = {
      {"bytes appended (a camera still flushing)",
       [](const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "late"; }, false},
      {"rewritten in place, same size",
       [](const std::string& p) {
         std::string s = read_file(p);
         s[0] ^= 1;
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.write(s.data(), 1);
         f.close();
         set_mtime(p, 1'000'000'000);
       },
       false},
      {"replaced by another file of the same size and time",
       [](const std::string& p) {
         struct stat st{};
         ::stat(p.c_str(), &st);
         write_file(p + ".new", std::string(static_cast<size_t>(st.st_size), 'x'));
         set_mtime(p + ".new", st.st_mtim.tv_sec);
         fs::rename(p + ".new", p);
       },
       false},
      {"removed by someone else", [](const std::string& p) { fs::remove(p); }, true},
  };
  // Copied ahead in a batch, and copied on its own as a large file; copying and moving.
  for (const uint64_t size : {uint64_t{300000}, kStagedFileLimit + 7})
    for (const bool keep : {true, false})
      for (const Change& c : changes) {
        SCOPED_TRACE(::testing::Message() << c.label << ", size " << size << ", keep " << keep);
        Ingest t;
        const std::string data = pattern(size, 3);
        t.add("a.mp4", data);
        t.add("b.mp4", "next");
        write_file(t.card("a.xml"), "<sidecar/>");
        bool done = false;
        // The copy's flush comes after its last read.
        t.io.dest["a.mp4"].on_fsync = [&] {
          if (!std::exchange(done, true)) c.apply(t.card("a.mp4"));
        };
        auto r = t.run(keep, true);
        ASSERT_TRUE(r) << r.error();
        const CopyResult& res = (*r)[0];
        ASSERT_TRUE(done);
        EXPECT_EQ(res.source_retained_files, std::vector<std::string>{});
        EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
        EXPECT_EQ(read_file(t.folder() + "/b.mp4"), "next");
        EXPECT_EQ(fs::exists(t.card("b.mp4")), keep);
        if (c.vanishes) {
          EXPECT_EQ(read_file(t.folder() + "/a.mp4"), data);  // the only copy left: kept
          EXPECT_TRUE(res.success);
          EXPECT_EQ(res.errors, std::vector<std::string>{vanished_text});
          EXPECT_EQ(res.total_files, 2u);
          EXPECT_EQ(fs::exists(t.card("a.xml")), keep);  // the clip left the card: so does its sidecar
        } else {
          EXPECT_FALSE(res.success);
          EXPECT_EQ(res.failed_files, 1u);
          EXPECT_EQ(res.errors, std::vector<std::string>{changed_text});
          // A copy of what the card no longer holds must not stand under the clip's name, nor
          // the clip's sidecar without it.
          EXPECT_FALSE(fs::exists(t.folder() + "/a.mp4"));
          EXPECT_FALSE(fs::exists(t.folder() + "/a.xml"));
          EXPECT_TRUE(fs::exists(t.card("a.mp4")));
          EXPECT_NE(read_file(t.card("a.mp4")), data);  // what was written later is still there
          EXPECT_TRUE(fs::exists(t.card("a.xml")));     // and its sidecar stays with it
        }
      }
}

// Where each sidecar is, after a kill at every change the engine makes to the file system.
TEST(CopySafety, NoCrashPointStrandsASidecarWhoseClipLeftTheCard) {
  const std::vector<std::pair<std::string, std::string>> sidecars = {
      {"C0001M01.XML", "<a/>"}, {"C0001.THM", "thumb"}, {"C0002M01.XML", "<b/>"}};
  auto clip_of = [](const std::string& sidecar) { return sidecar.substr(0, 5) + ".MP4"; };

  // Small clips copied ahead in one batch; a large first clip, checked and placed while the
  // second is copied; and a rename on one file system.
  for (const auto& [verify, size] : {std::pair{true, uint64_t{5000}}, std::pair{true, kStagedFileLimit + 1},
                                    std::pair{false, uint64_t{5000}}}) {
    const std::vector<std::pair<std::string, std::string>> clips = {{"C0001.MP4", pattern(size, 1)},
                                                                    {"C0002.MP4", pattern(6000, 2)}};
    bool finished = false;
    for (int crash_at = 1; !finished && crash_at < 200; ++crash_at) {
      SCOPED_TRACE(::testing::Message() << "verify " << verify << ", size " << size << ", killed at change "
                                        << crash_at);
      Ingest t;
      for (auto& [name, content] : clips) t.add(name, content);
      for (auto& [name, content] : sidecars) write_file(t.card(name), content);
      t.io.crash_at = crash_at;
      try {
        auto r = t.run(false, verify);
        ASSERT_TRUE(r) << r.error();
        finished = true;
      } catch (const FaultIo::Crash&) {
      }
      for (auto& [name, content] : sidecars) {
        if (fs::exists(t.card(clip_of(name)))) continue;
        EXPECT_EQ(read_file(t.folder() + "/" + name), content)
            << name << " is not at the destination although its clip left the card";
      }
      // A new run, later, over what the card still lists completes the move, leftovers and all.
      t.io.crash_at = 0;
      for (auto& n : hidden(t.folder())) set_mtime(t.folder() + "/" + n, ::time(nullptr) - 2 * kLeftoverMinAgeSeconds);
      std::vector<MediaFile> left;
      for (auto& f : t.files)
        if (fs::exists(f.path)) left.push_back(f);
      if (!left.empty()) {
        auto r = t.engine.copy_assignments(t.sink, left, {t.assignment(0, left.size() - 1)}, false, verify);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE((*r)[0].success);
      }
      for (auto& [name, content] : clips) EXPECT_EQ(read_file(t.folder() + "/" + name), content) << name;
      for (auto& [name, content] : sidecars) EXPECT_EQ(read_file(t.folder() + "/" + name), content) << name;
      EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
    }
    EXPECT_TRUE(finished);
  }
}

TEST(CopySafety, LeftoversOfKilledRunsAreClearedAndNothingElse) {
  Ingest t;
  t.add("clip.mp4", pattern(3000, 1));
  const std::string folder = t.folder();
  fs::create_directories(folder);
  const std::vector<std::string> ours = {".clip.mp4.0123456789abcdef.melvora-part",
                                         ".x.y z.MP4.fedcba9876543210.melvora-part",
                                         "..0123456789abcdef.0123456789abcdef.melvora-part"};
  for (auto& n : ours) {
    write_file(folder + "/" + n, "partial");
    set_mtime(folder + "/" + n, ::time(nullptr) - 2 * kLeftoverMinAgeSeconds);  // long ago
  }
  const std::vector<std::string> survivors = {
      "clip.mp4.0123456789abcdef.melvora-part",    // not hidden
      "..0123456789abcdef.melvora-part",           // no name before the digits
      ".clip.mp4.0123456789ABCDEF.melvora-part",   // upper-case digits
      ".clip.mp4.0123456789abcdeg.melvora-part",   // not hex
      ".clip.mp4.0123456789abcde.melvora-part",    // fifteen digits
      ".clip.mp4.0123456789abcdef.melvora-part~",  // another suffix
      ".clip.mp4-0123456789abcdef.melvora-part",   // no dot before the digits
      ".clip.mp4.0123456789abcdef.melvora-par",
      ".hidden-user-file",
      "notes.txt",
  };
  for (auto& n : survivors) write_file(folder + "/" + n, "user data");
  // Ours by name, but not ours to remove: in use, a link (into the card), a folder.
  const std::string in_use = folder + "/.busy.mp4.1111111111111111.melvora-part";
  const int fd = posix_file_io().create_exclusive(in_use, 0644);
  ASSERT_GE(fd, 0);
  const std::string link = folder + "/.link.mp4.2222222222222222.melvora-part";
  fs::create_symlink(t.card("clip.mp4"), link);
  const std::string dir = folder + "/.dir.mp4.3333333333333333.melvora-part";
  fs::create_directories(dir);
  // Another folder than the one written to.
  const std::string elsewhere = t.base() + "/Acme/.clip.mp4.0123456789abcdef.melvora-part";
  write_file(elsewhere, "partial");
  set_mtime(elsewhere, ::time(nullptr) - 2 * kLeftoverMinAgeSeconds);

  auto r = t.run(true, false);
  ::close(fd);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE((*r)[0].success);
  for (auto& n : ours) EXPECT_FALSE(fs::exists(folder + "/" + n)) << n;
  for (auto& n : survivors) EXPECT_EQ(read_file(folder + "/" + n), "user data") << n;
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(read_file(t.card("clip.mp4")), pattern(3000, 1));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_EQ(read_file(folder + "/clip.mp4"), pattern(3000, 1));
}

TEST(CopySafety, ANameThatLeadsBackToTheSourceIsAClashNotAnEarlierCopy) {
  struct Case {
    const char* label;
    std::function<void(Ingest&)> arrange;
  };
  const std::vector<Case> cases = {
      {"symbolic link to the card file",
       [](Ingest& t) {
         fs::create_directories(t.folder());
         fs::create_symlink(t.card("clip.mp4"), t.folder() + "/clip.mp4");
       }},
      {"hard link to the card file",
       [](Ingest& t) {
         fs::create_directories(t.folder());
         fs::create_hard_link(t.card("clip.mp4"), t.folder() + "/clip.mp4");
       }},
      {"assignment folder linked into the card",
       [](Ingest& t) {
         fs::create_directories(fs::path(t.folder()).parent_path());
         fs::create_directory_symlink(t.card_dir.path(), t.folder());
       }},
  };
  const std::string data = pattern(200 * 1024, 9);
  for (const bool verify : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.label << ", verify " << verify);
      Ingest t;
      t.add("clip.mp4", data);
      c.arrange(t);
      auto r = t.run(false, verify);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      EXPECT_TRUE(res.success);
      EXPECT_EQ(res.skipped_files, std::vector<std::string>{});
      EXPECT_EQ(res.renamed_files, std::vector<std::string>{"clip.mp4"});
      EXPECT_EQ(res.total_files, 1u);
      EXPECT_EQ(read_file(t.folder() + "/clip_2.mp4"), data);
    }
}

TEST(CopySafety, NamesFromThePageThatLeaveTheFolderAreRefusedBeforeAnythingIsRead) {
  const std::vector<std::string> names = {"../x.mp4", "a/b.mp4", "..", ".", std::string("a\0b.mp4", 7)};
  for (const bool verify : {true, false})
    for (const std::string& name : names) {
      SCOPED_TRACE(::testing::Message() << "name " << ::testing::PrintToString(name) << ", verify " << verify);
      Ingest t;
      t.add("real.mp4", pattern(4000, 1)).name = name;
      auto r = t.run(false, verify);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      EXPECT_EQ(res.failed_files, 1u);
      EXPECT_EQ(res.errors, std::vector<std::string>{"Hedef dosya oluşturulamadı (" + name + "): " +
                                                     error_text(EINVAL)});
      EXPECT_EQ(t.io.opens_of("real.mp4"), 0);
      EXPECT_EQ(t.io.creates.load(), 0);
      EXPECT_EQ(read_file(t.card("real.mp4")), pattern(4000, 1));
      EXPECT_EQ(entries(t.folder()), std::vector<std::string>{});
      EXPECT_EQ(entries(t.base() + "/Acme"), std::vector<std::string>{"250101 Shoot - K1"});
    }
}

TEST(CopySafety, SidecarsAreVerifiedBeforeTheCardLetsGoOfThem) {
  struct Case {
    const char* label;
    std::function<void(Ingest&)> arrange;
    std::vector<std::string> errors;
    std::vector<std::string> sidecar_failed, retained;
    bool sidecar_at_destination, sidecar_on_card;
  };
  const std::vector<Case> cases = {
      {"read-back of the copy differs", [](Ingest& t) { t.io.dest["C0001.XML"].flip_bytes = true; },
       {"Sidecar doğrulama hatası (C0001.XML)"}, {"C0001.XML"}, {}, false, true},
      {"the card refuses the deletion", [](Ingest& t) { t.io.source["C0001.XML"].unlink_error = -EROFS; },
       {"Sidecar hedefe yazıldı ama kaynaktan silinemedi (C0001.XML): " + error_text(EROFS)}, {},
       {"C0001.XML"}, true, true},
      {"the clip was copied before: skipped, its sidecar copied but kept on the card",
       [](Ingest& t) { write_file(t.folder() + "/C0001.MP4", read_file(t.card("C0001.MP4"))); }, {}, {},
       {}, true, true},
      {"no fault", [](Ingest&) {}, {}, {}, {}, true, false},
  };
  for (const bool verify : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.label << ", verify " << verify);
      Ingest t;
      t.add("C0001.MP4", pattern(70000, 4));
      write_file(t.card("C0001.XML"), "<clip meta/>");
      c.arrange(t);
      auto r = t.run(false, verify);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      EXPECT_TRUE(res.success);  // sidecar trouble never fails the clip
      EXPECT_EQ(res.errors, c.errors);
      EXPECT_EQ(res.sidecar_failed, c.sidecar_failed);
      EXPECT_EQ(res.source_retained_files, c.retained);
      EXPECT_EQ(fs::exists(t.folder() + "/C0001.XML"), c.sidecar_at_destination);
      if (c.sidecar_at_destination) {
        EXPECT_EQ(read_file(t.folder() + "/C0001.XML"), "<clip meta/>");
      }
      EXPECT_EQ(fs::exists(t.card("C0001.XML")), c.sidecar_on_card);
      EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace melvora::file_ops

namespace melvora::file_ops {
namespace {

using namespace testing;

void age(const std::string& path) {
  const time_t old = ::time(nullptr) - 2 * kLeftoverMinAgeSeconds;
  const struct timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A card file rewritten in place (same size, head and tail unchanged) while its copy is made: the
// old content must not stand under the clip's name, or the next run takes it for an earlier copy
// and never copies what the card holds now.
TEST(CopySafety, ACopyOfAChangedSourceNeverStandsUnderItsName) {
  struct Mode {
    bool keep, verify, other_fs;
  };
  const auto other = other_file_system();
  for (const uint64_t size : {uint64_t{300000}, kStagedFileLimit + 7})
    for (const Mode m : {Mode{true, false, false}, Mode{false, true, false}, Mode{false, false, true}}) {
      if (m.other_fs && !other.path) continue;  // on one file system a move without verify renames
      const bool keep = m.keep;
      SCOPED_TRACE(::testing::Message() << "size " << size << ", keep " << keep << ", verify " << m.verify);
      Ingest t(m.other_fs ? *other.path : fs::temp_directory_path());
      const std::string data = pattern(size, 5);
      std::string changed = data;
      changed[size / 2] ^= 0x21;
      t.add("a.mp4", data);
      bool done = false;
      t.io.dest["a.mp4"].on_fsync = [&] {
        if (std::exchange(done, true)) return;
        std::fstream f(t.card("a.mp4"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size / 2));
        f.write(&changed[size / 2], 1);
      };
      auto r = t.run(keep, m.verify);
      ASSERT_TRUE(r) << r.error();
      ASSERT_TRUE(done);
      EXPECT_FALSE((*r)[0].success);
      EXPECT_FALSE(fs::exists(t.folder() + "/a.mp4"));
      EXPECT_EQ(read_file(t.card("a.mp4")), changed);

      auto again = t.run(keep, m.verify);
      ASSERT_TRUE(again) << again.error();
      EXPECT_TRUE((*again)[0].success);
      EXPECT_EQ((*again)[0].skipped_files, std::vector<std::string>{});
      EXPECT_EQ(read_file(t.folder() + "/a.mp4"), changed);
    }
}

// Bytes appended while the destination folder is flushed, the step before a moved source is
// deleted: the check that the source is unchanged must come after that flush.
TEST(CopySafety, AMovedSourceIsCheckedAfterTheFolderFlushRightBeforeItsDelete) {
  const auto other = other_file_system();
  for (const bool verify : {true, false}) {
    if (!verify && !other.path) continue;  // on one file system a move without verify renames
    SCOPED_TRACE(::testing::Message() << "verify " << verify);
    Ingest t(verify ? fs::temp_directory_path() : *other.path);
    const std::string data = pattern(70000, 6);
    t.add("a.mp4", data);
    bool done = false;
    t.io.on_folder_sync = [&] {
      if (!std::exchange(done, true)) std::ofstream(t.card("a.mp4"), std::ios::app | std::ios::binary) << "late";
    };
    auto r = t.run(false, verify);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(done);
    const CopyResult& res = (*r)[0];
    EXPECT_FALSE(res.success);
    EXPECT_EQ(res.failed_files, 1u);
    EXPECT_EQ(read_file(t.card("a.mp4")), data + "late");
    EXPECT_FALSE(fs::exists(t.folder() + "/a.mp4"));
  }
}

// Another run (another instance, another machine on a shared destination) clears leftovers in the
// same folder while a verified copy waits for its read-back and its name.
TEST(CopySafety, ACopyWaitingForItsNameIsLockedAgainstAnotherRunsCleanUp) {
  for (const uint64_t size : {uint64_t{300000}, kStagedFileLimit + 7}) {
    SCOPED_TRACE(::testing::Message() << "size " << size);
    Ingest t;
    const std::string data = pattern(size, 8);
    t.add("a.mp4", data);
    t.add("b.mp4", pattern(size, 9));
    size_t cleared = 0;
    bool done = false;
    t.io.dest["a.mp4"].on_read = [&] {  // the read-back of the flushed copy
      if (std::exchange(done, true)) return;
      for (auto& n : hidden(t.folder())) age(t.folder() + "/" + n);  // only the lock protects it
      cleared = remove_leftover_parts(posix_file_io(), t.folder());
    };
    auto r = t.run(true, false);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(done);
    EXPECT_EQ(cleared, 0u);
    EXPECT_TRUE((*r)[0].success) << ::testing::PrintToString((*r)[0].errors);
    EXPECT_EQ(read_file(t.folder() + "/a.mp4"), data);
  }
}

// What the clean-up leaves: anything locked, and anything changed more recently than a running
// transfer elsewhere could leave it waiting.
TEST(CopySafety, TheCleanUpLeavesYoungPartFilesAlone) {
  TempDir dir;
  const std::string young = dir.path(".a.mp4.0123456789abcdef.melvora-part");
  const std::string old = dir.path(".b.mp4.0123456789abcdef.melvora-part");
  write_file(young, "verified, waiting on another machine");
  write_file(old, "left by a killed run");
  age(old);
  EXPECT_EQ(remove_leftover_parts(posix_file_io(), dir.path()), 1u);
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
}

// An interrupted move took the clip off the card but not its sidecar; the clip is never listed
// again. The next move from that folder removes the sidecar from the card when its copy beside
// the clip is proven, and says so.
TEST(CopySafety, AResumedMoveTakesTheSidecarOfAClipThatLeftTheCard) {
  struct Case {
    const char* label;
    bool keep;
    std::string copy_at_destination;
    bool removed;
  };
  const std::string meta = pattern(3000, 1);
  std::string other_meta = meta;
  other_meta[1500] ^= 1;
  const std::vector<Case> cases = {
      {"moving, the copy proven", false, meta, true},
      {"copying", true, meta, false},
      {"moving, the copy differs in the middle", false, other_meta, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Ingest t;
    t.add("C0002.MP4", pattern(4000, 2));
    write_file(t.card("C0001M01.XML"), meta);  // C0001.MP4 already left the card
    write_file(t.folder() + "/C0001.MP4", pattern(4000, 3));
    write_file(t.folder() + "/C0001M01.XML", c.copy_at_destination);
    auto r = t.run(c.keep, true);
    ASSERT_TRUE(r) << r.error();
    const CopyResult& res = (*r)[0];
    EXPECT_TRUE(res.success);
    EXPECT_EQ(fs::exists(t.card("C0001M01.XML")), !c.removed);
    EXPECT_EQ(res.errors, c.removed ? std::vector<std::string>{"Sidecar karttan kaldırıldı (C0001M01.XML): "
                                                               "klibi daha önce taşınmıştı, doğrulanan kopyası hedefte"}
                                    : std::vector<std::string>{});
    EXPECT_EQ(read_file(t.folder() + "/C0001M01.XML"), c.copy_at_destination);
  }
}

// A clip that fails on a full disk after its sidecars were copied takes them off the destination.
TEST(CopySafety, SidecarsOfAClipThatFailedLeaveTheDestinationWithIt) {
  const auto other = other_file_system();
  if (!other.path) GTEST_SKIP() << "needs a second file system: " << other.why_not;
  Ingest t(*other.path);  // moving without verify-source: the sidecars are copied first
  t.add("C0001.MP4", pattern(5000, 1));
  t.add("C0002.MP4", pattern(5000, 2));
  write_file(t.card("C0001M01.XML"), "<a/>");
  write_file(t.card("C0002M01.XML"), "<b/>");
  t.io.dest["C0001.MP4"].write_error = -ENOSPC;
  auto r = t.run(false, false);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  EXPECT_EQ(res.failed_files, 1u);
  EXPECT_EQ(entries(t.folder()), (std::vector<std::string>{"C0002.MP4", "C0002M01.XML"}));
  EXPECT_TRUE(fs::exists(t.card("C0001.MP4")));
  EXPECT_TRUE(fs::exists(t.card("C0001M01.XML")));
  EXPECT_FALSE(fs::exists(t.card("C0002M01.XML")));
}

// On a file system that keeps no change time (FAT through FUSE), a rewrite of the same size
// leaves the file's times alone; with verify-source on, the second read of the source, taken
// right before the delete, still sees it.
TEST(CopySafety, WithVerificationARewriteThatKeepsTheTimesIsCaughtBeforeTheDelete) {
  for (const uint64_t size : {uint64_t{300000}, kStagedFileLimit + 7}) {
    SCOPED_TRACE(::testing::Message() << "size " << size);
    Ingest t;
    const std::string data = pattern(size, 12);
    std::string changed = data;
    changed[size / 3] ^= 0x11;
    t.add("a.mp4", data);
    t.io.source["a.mp4"].frozen_times = true;
    bool done = false;
    t.io.dest["a.mp4"].on_fsync = [&] {  // after the copy read the source
      if (std::exchange(done, true)) return;
      std::fstream f(t.card("a.mp4"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(size / 3));
      f.write(&changed[size / 3], 1);
    };
    auto r = t.run(false, true);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(done);
    const CopyResult& res = (*r)[0];
    EXPECT_FALSE(res.success);
    ASSERT_EQ(res.errors.size(), 1u);
    EXPECT_TRUE(res.errors[0].starts_with("Kaynak okuma tutarsız (a.mp4)")) << res.errors[0];
    EXPECT_EQ(read_file(t.card("a.mp4")), changed);
    EXPECT_FALSE(fs::exists(t.folder() + "/a.mp4"));
    EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace melvora::file_ops
