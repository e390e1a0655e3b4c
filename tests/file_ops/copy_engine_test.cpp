// The copy engine end to end on real files: transfer paths, layout, earlier copies, sidecars,
// cancellation, validation, the busy flag, injected faults and progress throttling.
#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "copy_test_support.h"
#include "file_ops/content_digest.h"
#include "file_ops/copy_buffers.h"
#include "file_ops/copy_engine.h"
#include "file_ops/media_kind.h"
#include "file_ops/sidecars.h"
#include "file_ops/staged_batches.h"

namespace melvora::file_ops {
namespace {

using namespace testing;

// Runs the rows of the table whose other_fs equals the argument, so the two tests that call it
// split the six rows between them: four on one file system, two across file systems. Each row gets
// its own card and destination.
void four_transfer_paths(bool other_fs) {
  struct Case {
    bool keep, verify, other_fs;
  };
  for (const Case c : {Case{true, false, false}, Case{true, true, false}, Case{false, true, false},
                       Case{false, false, false}, Case{false, false, true}, Case{false, true, true}}) {
    if (c.other_fs != other_fs) continue;
    SCOPED_TRACE(::testing::Message() << "keep=" << c.keep << " verify=" << c.verify
                                      << " other_fs=" << c.other_fs);
    // The path is dereferenced without a check, so a caller that passes true must first make sure
    // that a second file system was found.
    Ingest t(c.other_fs ? *other_file_system().path : fs::temp_directory_path());
    // The clip is not a whole number of MiB, so its copy ends in a partial chunk. Together the two
    // files hold 2109497 + 70000 = 2179497 bytes, the total expected below.
    const std::string clip = pattern(2 * MiB + 12345, 7), photo = pattern(70000, 8);
    t.add("C0001.MP4", clip);
    t.add("IMG_1.JPG", photo, "photo");
    t.add("empty.mov", "");
    // Taken before the run, because a move removes the card path. It is later compared with the
    // destination to tell a rename from a copy.
    const ino_t clip_inode = inode(t.card("C0001.MP4"));

    auto r = t.run(c.keep, c.verify);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const CopyResult& res = (*r)[0];
    EXPECT_TRUE(res.success);
    EXPECT_EQ(res.errors, std::vector<std::string>{});
    // The empty file counts as a transferred file although it adds nothing to the byte totals.
    EXPECT_EQ(res.total_files, 3u);
    EXPECT_EQ(res.bytes_transferred, clip.size() + photo.size());
    EXPECT_EQ(res.total_bytes, clip.size() + photo.size());
    EXPECT_EQ(res.dest_path, t.folder());

    EXPECT_EQ(read_file(t.folder() + "/C0001.MP4"), clip);
    // A file listed as "photo" goes to the sibling folder with the " - Photo" suffix, while
    // dest_path still names the main folder.
    EXPECT_EQ(read_file(t.folder() + " - Photo/IMG_1.JPG"), photo);
    EXPECT_TRUE(fs::is_regular_file(t.folder() + "/empty.mov"));
    // No hidden working copy may be left beside the finished files, whichever path was taken.
    EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
    for (const char* n : {"C0001.MP4", "IMG_1.JPG", "empty.mov"})
      EXPECT_EQ(fs::exists(t.card(n)), c.keep) << n;

    // True for one row alone: a move without verification inside one file system. There the file
    // keeps its inode and nothing is created. The other rows must write new files, so both
    // comparisons below have to come out false for them.
    const bool renamed = !c.keep && !c.verify && !c.other_fs;
    EXPECT_EQ(inode(t.folder() + "/C0001.MP4") == clip_inode, renamed);
    EXPECT_EQ(t.io.creates.load() == 0, renamed);

    auto ev = t.events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["done"], true);
    EXPECT_EQ(ev.back()["file_name"], "Tamamlandı");
    EXPECT_EQ(ev.back()["percent"], 100.0);
    EXPECT_EQ(ev.back()["bytes_copied"], clip.size() + photo.size());
    // Position 1 is just after the opening brace, so this pins the order of the keys as well as
    // their values. The file_index is 2 because the last of three files is counted from zero.
    EXPECT_EQ(ev.back().dump().find("\"assignment_index\":0,\"file_index\":2,\"total_files\":3"), 1u);
  }
}

TEST(CopyEngine, FourTransferPaths) { four_transfer_paths(false); }

// Skipped, not failed, on a machine with one file system, since the cross-device case cannot be
// produced there.
TEST(CopyEngine, MoveAcrossFileSystems) {
  const auto other = other_file_system();
  if (!other.path) GTEST_SKIP() << "needs a second file system: " << other.why_not;
  four_transfer_paths(true);
}

// With nothing but photos listed, the main folder must not appear at all and dest_path has to name
// the photo folder instead.
TEST(CopyEngine, OnlyPhotosMakeOnlyThePhotoFolderAndEmptyFilesShowFullPercent) {
  Ingest t;
  t.add("a.jpg", "", "photo");
  t.add("b.CR3", "", "photo");
  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].dest_path, t.folder() + " - Photo");
  EXPECT_FALSE(fs::exists(t.folder()));
  EXPECT_TRUE(fs::exists(t.folder() + " - Photo/b.CR3"));
  EXPECT_FALSE(fs::exists(t.card("a.jpg")));  // verified empty copies are moved too
  // The total is zero bytes here, so a percentage cannot come from dividing by it. Even the events
  // before the final one must show 100.
  for (auto& e : t.events()) EXPECT_EQ(e["percent"], 100.0) << e.dump();
}

// Two kinds of name clash in one run. The content of same.mp4 already exists under a numbered name
// and is skipped, while clash.mp4 meets different content and must take the next free number.
TEST(CopyEngine, EarlierCopiesAreSkippedAndClashesRenamed) {
  Ingest t;
  const std::string same = pattern(200 * 1024, 1), other = pattern(5000, 2);
  t.add("same.mp4", same);
  t.add("clash.mp4", other);
  write_file(t.folder() + "/same_2.mp4", same);  // copied by an earlier run under a numbered name
  // The plain name is held by ten unrelated bytes, so the engine has to look past it to same_2.mp4
  // before it can tell that this file was copied earlier.
  write_file(t.folder() + "/same.mp4", pattern(10, 3));
  write_file(t.folder() + "/clash.mp4", "not the same");

  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  EXPECT_TRUE(res.success);
  EXPECT_EQ(res.skipped_files, std::vector<std::string>{"same.mp4"});
  EXPECT_EQ(res.renamed_files, std::vector<std::string>{"clash.mp4"});
  // Skipped files are left out of total_files and bytes_transferred but stay in total_bytes: 5000
  // bytes moved out of 204800 + 5000 = 209800.
  EXPECT_EQ(res.total_files, 1u);
  EXPECT_EQ(res.bytes_transferred, other.size());
  EXPECT_EQ(res.total_bytes, same.size() + other.size());
  EXPECT_TRUE(fs::exists(t.card("same.mp4")));  // a skipped file stays on the card
  EXPECT_FALSE(fs::exists(t.card("clash.mp4")));
  // The file that was in the way keeps its content; the new one goes beside it.
  EXPECT_EQ(read_file(t.folder() + "/clash.mp4"), "not the same");
  EXPECT_EQ(read_file(t.folder() + "/clash_2.mp4"), other);
}

TEST(CopyEngine, SidecarsTravelWithTheirMedia) {
  const auto other = other_file_system();
  if (!other.path) GTEST_SKIP() << "needs a second file system: " << other.why_not;
  Ingest t(*other.path);  // another file system, so moving copies, verifies and deletes
  t.add("C0001.MP4", pattern(1000, 1));
  t.add("A_0001.MP4", pattern(1000, 2));
  t.add("B_0001.MOV", pattern(1000, 3));
  t.add("D0001.MP4", pattern(1000, 4));
  // C0001M01.XML continues the clip's stem with a letter and belongs to it. C00012.XML continues
  // it with a digit, which would be another clip number. X_0001.xml shares the number after the
  // underscore with two clips, D0001.XML has a clip's exact stem, and the name with a leading dot
  // must be ignored.
  for (const char* s : {"C0001M01.XML", "C00012.XML", "X_0001.xml", "D0001.XML", ".C0001.XML"})
    write_file(t.card(s), std::string("<x>") + s);
  // This sidecar matches its clip, so the attempt is made and fails on the write. Its clip must
  // still be moved.
  t.io.dest["D0001.XML"].write_error = -ENOSPC;

  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  EXPECT_TRUE(res.success);  // a sidecar failure does not fail the assignment
  // Sidecar failures have their own list and are not added to failed_files, though the message
  // does go into errors.
  EXPECT_EQ(res.failed_files, 0u);
  EXPECT_EQ(res.sidecar_failed, std::vector<std::string>{"D0001.XML"});
  ASSERT_EQ(res.errors.size(), 1u);
  EXPECT_EQ(res.errors[0], "Sidecar yazılamadı (D0001.XML): " + error_text(ENOSPC));

  EXPECT_EQ(entries(t.folder()), (std::vector<std::string>{"A_0001.MP4", "B_0001.MOV", "C0001.MP4",
                                                           "C0001M01.XML", "D0001.MP4", "X_0001.xml"}));
  EXPECT_EQ(read_file(t.folder() + "/C0001M01.XML"), "<x>C0001M01.XML");
  EXPECT_FALSE(fs::exists(t.card("C0001M01.XML")));  // moved: verified, then removed
  EXPECT_TRUE(fs::exists(t.card("C00012.XML")));
  // A sidecar whose copy failed stays on the card, just like one that matched no clip.
  EXPECT_TRUE(fs::exists(t.card("D0001.XML")));
  EXPECT_TRUE(fs::exists(t.card(".C0001.XML")));
  int x_copies = 0;
  // The search is for part of the name, so a working name built around X_0001 is counted too.
  for (auto& n : t.io.created_names()) x_copies += n.find("X_0001") != std::string::npos;
  EXPECT_EQ(x_copies, 1);  // shared by two clips, transferred once
}

TEST(CopyEngine, CancelDuringTheThirdOfFiveFiles) {
  // Small files are copied ahead in a batch, large ones one by one: the outcome is the same.
  for (const uint64_t size : {uint64_t{3000}, kStagedFileLimit + 3000}) {
    SCOPED_TRACE(size);
    Ingest t;
    for (int i = 1; i <= 5; ++i) t.add("c" + std::to_string(i) + ".mp4", pattern(size, i));
    write_file(t.card("c1.xml"), "<sidecar/>");  // handled before the cancel, so it travels
    // The request is raised from inside a read of c3, so it arrives when two files are complete
    // and the third is under way.
    t.io.source["c3.mp4"].on_read = [&] { t.engine.cancel_copy(); };

    // Two assignments are asked for but one result comes back: after a cancel the second is not
    // started, and its folder is not created.
    auto r = t.run(true, false, {t.assignment(0, 4), t.assignment(0, 4, "Other")});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const CopyResult& res = (*r)[0];
    EXPECT_TRUE(res.cancelled);
    EXPECT_FALSE(res.success);
    // The interrupted file and the two not yet begun all count as failed and get a message each.
    // The two finished files remain in total_files and at the destination.
    EXPECT_EQ(res.failed_files, 3u);
    EXPECT_EQ(res.total_files, 2u);
    EXPECT_EQ(res.errors, (std::vector<std::string>{"İptal edildi: c3.mp4", "İptal edildi: c4.mp4",
                                                    "İptal edildi: c5.mp4"}));
    EXPECT_EQ(res.sidecar_failed, std::vector<std::string>{});
    EXPECT_EQ(entries(t.folder()), (std::vector<std::string>{"c1.mp4", "c1.xml", "c2.mp4"}));
    EXPECT_FALSE(fs::exists(t.base() + "/Other"));
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(fs::exists(t.card("c" + std::to_string(i) + ".mp4")));
    auto ev = t.events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["done"], true);
    EXPECT_EQ(ev.back()["file_index"], 4);
    // Two files, plus what was read of the cancelled one before the request was seen.
    EXPECT_EQ(ev.back()["bytes_copied"], 2 * size + std::min<uint64_t>(size, kChunkSize));

    // The next run clears the request.
    t.io.source.clear();
    // The read hook has to be gone by now, or it would cancel this run as well. Success here shows
    // that an old request does not carry over.
    auto again = t.run(true, false);
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)[0].success);
  }
}

TEST(CopyEngine, ALargeFileIsCheckedWhileTheNextIsCopiedAndPlacedOnlyAfterItsChecks) {
  // Moving with verify-source: the next clip is written while this one is read back, yet this one
  // gets its name and leaves the card only after its own checks, and events stay in list order.
  Ingest t;
  const std::vector<std::string> names = {"a.mp4", "b.mp4", "c.mp4"};
  std::vector<std::string> data;
  uint64_t total = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    // Each size is just above the staging limit, so the files are copied one by one. The sizes
    // also differ from one another by a byte, as do the patterns by their seed.
    data.push_back(pattern(kStagedFileLimit + 11 + k, static_cast<int>(k) + 1));
    t.add(names[k], data.back());
    total += data.back().size();
  }
  write_file(t.card("a.xml"), "<a/>");
  std::optional<bool> a_placed, a_on_card, sidecar_placed;
  t.io.dest["b.mp4"].on_write = [&] {
    // Keeps the snapshot from the first write to b.mp4. Later writes may come after a.mp4 has
    // passed its checks and would show a different state.
    if (a_placed) return;
    a_placed = fs::exists(t.folder() + "/a.mp4");
    a_on_card = fs::exists(t.card("a.mp4"));
    sidecar_placed = fs::exists(t.folder() + "/a.xml");
  };

  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  // An empty optional would mean that the hook did not run. The three are set in the same call, so
  // this one check covers the dereferences that follow.
  ASSERT_TRUE(a_placed.has_value());
  EXPECT_FALSE(*a_placed);  // still being checked while b.mp4 is written
  EXPECT_TRUE(*a_on_card);
  EXPECT_FALSE(*sidecar_placed);
  EXPECT_TRUE(res.success);
  EXPECT_EQ(res.errors, std::vector<std::string>{});
  for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(read_file(t.folder() + "/" + names[k]), data[k]);
  EXPECT_EQ(read_file(t.folder() + "/a.xml"), "<a/>");
  // The three clips and the sidecar have all left the card once the run is over.
  EXPECT_EQ(entries(t.card_dir.path()), std::vector<std::string>{});
  EXPECT_EQ(hidden(t.folder()), std::vector<std::string>{});
  // Each large copy is flushed (with the sidecars it takes along) before the next one starts.
  EXPECT_EQ(t.io.flush_log(), (std::vector<std::string>{"create a.mp4", "create a.xml", "fsync a.mp4",
                                                        "fsync a.xml", "create b.mp4", "fsync b.mp4",
                                                        "create c.mp4", "fsync c.mp4"}));
  auto ev = t.events();
  ASSERT_FALSE(ev.empty());
  // Work on two files overlaps, but the events must not show it: neither the file index nor the
  // byte count may step back from one event to the next.
  for (size_t k = 1; k < ev.size(); ++k) {
    EXPECT_GE(ev[k]["file_index"].get<uint64_t>(), ev[k - 1]["file_index"].get<uint64_t>()) << k;
    EXPECT_GE(ev[k]["bytes_copied"].get<uint64_t>(), ev[k - 1]["bytes_copied"].get<uint64_t>()) << k;
  }
  EXPECT_EQ(ev.back()["bytes_copied"], total);
  EXPECT_EQ(ev.back()["done"], true);
}

TEST(CopyEngine, SmallFilesAreFlushedTogetherInListOrder) {
  Ingest t;
  t.add("p1.jpg", pattern(100000, 1), "photo");
  t.add("p2.jpg", pattern(100001, 2), "photo");
  // The list now has six entries, and this one at index 2 repeats index 0.
  t.files.push_back(t.files[0]);  // listed twice: moved by its first entry
  t.add("big.mp4", pattern(kStagedFileLimit + 1, 3));
  t.add("p3.jpg", pattern(100002, 4), "photo");
  t.add("p4.jpg", pattern(100003, 5), "photo");
  write_file(t.folder() + " - Photo/p4.jpg", read_file(t.card("p4.jpg")));  // copied earlier

  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  // As file by file: the second entry finds its source gone and fails without touching anything.
  EXPECT_EQ(res.errors, std::vector<std::string>{"Kaynak dosya açılamadı (p1.jpg): " + error_text(ENOENT)});
  EXPECT_EQ(res.failed_files, 1u);
  // The six entries add up as four transferred (p1, p2, big, p3), one failed and one skipped.
  EXPECT_EQ(res.total_files, 4u);
  // This is the second p1.jpg entry. The first has already taken the name at the destination, so a
  // rename is recorded before opening the source fails, and no p1_2.jpg appears in the folder.
  EXPECT_EQ(res.renamed_files, std::vector<std::string>{"p1.jpg"});
  EXPECT_EQ(res.skipped_files, std::vector<std::string>{"p4.jpg"});
  EXPECT_EQ(entries(t.folder() + " - Photo"), (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg"}));
  EXPECT_EQ(entries(t.folder()), std::vector<std::string>{"big.mp4"});
  EXPECT_EQ(entries(t.card_dir.path()), std::vector<std::string>{"p4.jpg"});

  // Copies are written ahead and flushed together; the batch stops before a repeated source and
  // a large file, which is copied and flushed on its own; an earlier copy is not written at all.
  EXPECT_EQ(t.io.flush_log(),
            (std::vector<std::string>{"create p1.jpg", "create p2.jpg", "fsync p1.jpg", "fsync p2.jpg",
                                      "create big.mp4", "fsync big.mp4", "create p3.jpg", "fsync p3.jpg"}));
  // Batching must not show in the events: there is one for each list entry in list order, failed
  // and skipped ones included, and then the closing one.
  std::vector<std::string> names;
  for (auto& e : t.events()) names.push_back(e["file_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"p1.jpg", "p2.jpg", "p1.jpg", "big.mp4", "p3.jpg",
                                             "p4.jpg", "Tamamlandı"}));
}

TEST(CopyEngine, ValidationRefusesTheWholeCallWithTheAssignmentNumber) {
  Ingest t;
  t.add("a.mp4", "a");
  t.add("b.mp4", "b");
  auto good = t.assignment(0, 1);
  struct Case {
    std::vector<CopyAssignment> a;
    const char* message;
  };
  // Works on a copy of the valid assignment, so a change made for one case does not reach the
  // next.
  auto with = [&](auto change) {
    auto a = good;
    change(a);
    return a;
  };
  // Assignment numbers in messages start at 1. The end index is inclusive, so with two files an
  // end of 2 is already out of range. A base path of blanks counts as not chosen.
  const std::vector<Case> cases = {
      {{with([](auto& a) { a.base_path = " \t "; })}, "Atama 1: ana klasör seçili değil"},
      {{good, with([](auto& a) { a.base_path = ""; })}, "Atama 2: ana klasör seçili değil"},
      {{good, with([](auto& a) { a.start_index = 1, a.end_index = 0; })},
       "Atama 2: başlangıç indeksi bitiş indeksinden büyük olamaz"},
      {{with([](auto& a) { a.end_index = 2; })}, "Atama 1: bitiş indeksi dosya sayısını aşıyor (2 >= 2)"},
  };
  for (const auto& c : cases) {
    auto r = t.engine.copy_assignments(t.sink, t.files, c.a, true, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    // A refused call must give the busy flag back, or the following cases would be turned away for
    // the wrong reason.
    EXPECT_FALSE(t.engine.busy());
  }
  // In two cases the first assignment is valid, yet nothing may be created for it: the whole call
  // is checked before work begins.
  EXPECT_FALSE(fs::exists(t.base()));
  EXPECT_TRUE(t.events().empty());
}

TEST(CopyEngine, ASecondTransferIsRefusedWhileOneRuns) {
  Ingest t;
  const std::string data = pattern(3 * MiB, 5);
  t.add("slow.mp4", data);
  // One promise reports that the first transfer has reached a read, the other holds it there. The
  // second call therefore surely arrives during the first, without relying on timing.
  std::promise<void> reading, release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  t.io.source["slow.mp4"].on_read = [&] {
    // A promise can be set just once, and a second set_value would throw. Reads after the first
    // pass straight through.
    if (first.exchange(false)) {
      reading.set_value();
      released.wait();
    }
  };
  // The async policy is required. A deferred task would not start until get(), and the wait on the
  // next line would not return.
  auto running = std::async(std::launch::async, [&] { return t.run(true, false); });
  reading.get_future().wait();
  auto second = t.engine.copy_assignments(t.sink, t.files, {t.assignment(0, 0)}, true, false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Başka bir aktarım zaten devam ediyor");
  // Has to come before running.get(), because the transfer thread is still waiting inside its
  // read.
  release.set_value();
  auto r = running.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE((*r)[0].success);
  EXPECT_EQ(read_file(t.folder() + "/slow.mp4"), data);
  EXPECT_FALSE(t.engine.busy());
  auto third = t.run(true, false);  // accepted again; finds the earlier copy
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)[0].skipped_files, std::vector<std::string>{"slow.mp4"});
}

TEST(CopyEngine, FaultsLeaveTheSourceIntactAndNoUnprovenFileUnderAFinalName) {
  // Copied ahead with the small files, and copied on its own as a large file.
  for (const uint64_t size : {uint64_t{3 * MiB + 5}, kStagedFileLimit + 5}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(size, 11);
    // One byte differs and the length stays the same, so a size check cannot tell the two apart
    // and the digest has to.
    const std::string altered = [&] {
      std::string s = data;
      s[2 * MiB] ^= 0x55;
      return s;
    }();
    // The arrange step sets up the fault or edits the listed entry before the run. The message is
    // built afterwards from that same entry, so it can quote a changed size.
    struct Case {
      const char* label;
      bool keep, verify;
      std::function<void(Ingest&, MediaFile&)> arrange;
      std::function<std::string(MediaFile&)> message;
      // Set for the one case where the read-back itself fails. The copy is then neither proven nor
      // disproven, so it is kept under its hidden name; in the other cases no hidden file may
      // remain.
      bool hidden_copy_kept = false;
    };
    const std::string h = hex16(content_digest(data)), h2 = hex16(content_digest(altered));
    const std::vector<Case> cases = {
        {"read error", true, false,
         [](Ingest& t, MediaFile&) {
           t.io.source["a.mp4"].read_error = -EIO;
           t.io.source["a.mp4"].read_error_at = 1;
         },
         [](MediaFile&) { return "Okuma hatası (a.mp4): " + error_text(EIO); }},
        {"second read of the source fails", false, true,
         [](Ingest& t, MediaFile&) {
           t.io.source["a.mp4"].read_error = -EIO;
           // The first open serves the copy and succeeds. The failure hits the second, which
           // verification uses to read the source again, hence the verification wording in the
           // message.
           t.io.source["a.mp4"].read_error_open = 2;
         },
         [](MediaFile&) { return "Doğrulama okuma hatası (a.mp4): " + error_text(EIO); }},
        {"disk full", false, true, [](Ingest& t, MediaFile&) { t.io.dest["a.mp4"].write_error = -ENOSPC; },
         [](MediaFile&) { return "Yazma hatası (a.mp4): " + error_text(ENOSPC); }},
        {"fsync", true, false, [](Ingest& t, MediaFile&) { t.io.dest["a.mp4"].fsync_error = -EIO; },
         [](MediaFile&) { return "Disk senkronizasyon hatası (a.mp4): " + error_text(EIO); }},
        {"reader returns other bytes", false, true,
         [&](Ingest& t, MediaFile&) {
           write_file(t.card("altered.bin"), altered);
           // The second open of the source yields the altered file. The copy then has digest h and
           // the repeated read h2, and the two must be reported in that order.
           t.io.swap_open["a.mp4"] = {2, t.card("altered.bin")};
         },
         [&](MediaFile&) {
           return "Kaynak okuma tutarsız (a.mp4): iki okuma farklı sonuç verdi (" + h + " ≠ " + h2 +
                  ") — kart/okuyucu hatası olabilir, kaynak korundu";
         }},
        {"size changed since listing", false, true, [](Ingest&, MediaFile& f) { f.size -= 10; },
         [&](MediaFile& f) {
           // For the smaller size this reads 3145723 expected against 3145733 written: the listing
           // was lowered by 10 while the file stayed as it was.
           return "Dosya doğrulama hatası (a.mp4): beklenen " + std::to_string(f.size) +
                  " bayt, yazılan " + std::to_string(data.size()) + " bayt";
         }},
        {"read-back differs", true, false, [](Ingest& t, MediaFile&) { t.io.dest["a.mp4"].flip_bytes = true; },
         [&](MediaFile&) {
           std::string flipped = data;
           // Rebuilds what the fault does on read-back, so the digest can be predicted: one byte
           // is inverted at each MiB offset, four of them for 3 MiB + 5. This case runs with
           // verify off, so the read-back of the destination does not depend on that option.
           for (size_t off = 0; off < flipped.size(); off += MiB) flipped[off] ^= static_cast<char>(0xFF);
           return "Bütünlük doğrulama hatası (a.mp4): yazılan " + h + ", diskte " +
                  hex16(content_digest(flipped)) + " — kaynak korundu";
         }},
        {"read-back fails", false, true, [](Ingest& t, MediaFile&) { t.io.dest["a.mp4"].read_error = -EIO; },
         [](MediaFile&) { return "Doğrulama okuma hatası (a.mp4): " + error_text(EIO); }, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      Ingest t;
      t.add("a.mp4", data);
      t.add("b.mp4", "next file");
      c.arrange(t, t.files[0]);
      // Read after arrange, because one case lowers the listed size and the progress total follows
      // the listing.
      const uint64_t listed = t.files[0].size;
      auto r = t.run(c.keep, c.verify);
      ASSERT_TRUE(r) << r.error();
      const CopyResult& res = (*r)[0];
      EXPECT_FALSE(res.success);
      EXPECT_EQ(res.failed_files, 1u);
      EXPECT_EQ(res.total_files, 1u);
      ASSERT_EQ(res.errors.size(), 1u);
      EXPECT_EQ(res.errors[0], c.message(t.files[0]));
      EXPECT_EQ(read_file(t.card("a.mp4")), data);  // the card keeps the only good copy
      EXPECT_FALSE(fs::exists(t.folder() + "/a.mp4"));
      EXPECT_EQ(hidden(t.folder()).size(), c.hidden_copy_kept ? 1u : 0u);
      EXPECT_EQ(read_file(t.folder() + "/b.mp4"), "next file");  // the batch goes on
      auto ev = t.events();
      // The 9 is the length of "next file". Counting the failed file in full lets the progress
      // reach its total even though nothing was placed for it.
      EXPECT_EQ(ev.back()["bytes_copied"], listed + 9);  // the failed file counts its listed size
    }
  }
}

// The copy is proven by the time the delete fails, so the assignment still succeeds. The file is
// in both places and the user is told through source_retained_files and an error message.
TEST(CopyEngine, ASourceThatCannotBeDeletedIsRetainedAndReported) {
  Ingest t;
  t.add("a.mp4", pattern(4000, 1));
  t.io.source["a.mp4"].unlink_error = -EROFS;
  auto r = t.run(false, true);
  ASSERT_TRUE(r) << r.error();
  const CopyResult& res = (*r)[0];
  EXPECT_TRUE(res.success);
  EXPECT_EQ(res.source_retained_files, std::vector<std::string>{"a.mp4"});
  EXPECT_EQ(res.errors, std::vector<std::string>{"Hedefe doğrulanarak yazıldı ama kaynaktan silinemedi (a.mp4): " +
                                                 error_text(EROFS) + " — kart yazma korumalı olabilir"});
  EXPECT_EQ(res.bytes_transferred, 4000u);
  EXPECT_EQ(read_file(t.folder() + "/a.mp4"), read_file(t.card("a.mp4")));
}

TEST(CopyEngine, ProgressDuringACopyIsThrottledTo150Ms) {
  Ingest t;
  t.add("t.mp4", pattern(5 * MiB, 3));
  // Time is a counter moved by the writes, so the result does not depend on the speed of the
  // machine.
  t.io.dest["t.mp4"].on_write = [&] { t.clock.ms += 100; };  // each 1 MiB chunk takes 100 ms
  auto r = t.run(true, false);
  ASSERT_TRUE(r) << r.error();
  std::vector<uint64_t> copied;
  for (auto& e : t.events()) copied.push_back(e["bytes_copied"].get<uint64_t>());
  // At 1 MiB only 100 ms have passed, so nothing is sent; at 2 MiB it is 200 ms. The count
  // restarts there, which puts the next event at 4 MiB. The first 5 MiB event marks the end of the
  // file despite the interval, and the second is the closing one.
  EXPECT_EQ(copied, (std::vector<uint64_t>{2 * MiB, 4 * MiB, 5 * MiB, 5 * MiB}));
  // Pins the exact text of an event, key order and number format included: 2097152 of 5242880
  // bytes is 40.0 percent.
  EXPECT_EQ(t.events()[0].dump(),
            R"({"assignment_index":0,"file_index":0,"total_files":1,"file_name":"t.mp4",)"
            R"("bytes_copied":2097152,"total_bytes":5242880,"percent":40.0,"done":false})");
}

}  // namespace
}  // namespace melvora::file_ops

namespace melvora::file_ops {
namespace {

using namespace testing;

// Where each sidecar goes when a card folder is split between customers: with the media files of
// its folder that match it most strongly, and with none when those lie in different assignments
// (or outside every assignment).
TEST(CopyEngine, ASidecarGoesOnlyWithTheFilesThatMatchItMostStrongly) {
  struct Media {
    const char* name;
    int group;  // 0: customer A, 1: customer B, -1: listed but in no assignment
  };
  struct Case {
    const char* label;
    std::vector<Media> media;  // in list order, grouped so that each assignment is one range
    std::vector<const char*> sidecars;
    std::vector<std::string> at_a, at_b, on_card;  // where the sidecars end up
    // Whether the assignment for A or for B must report X_0001.XML as contested.
    bool contested_in_a = false, contested_in_b = false;
  };
  // An exact stem beats a prefix or a shared number. DJI_0001.SRT equals the stem of B's clip and
  // shares just 0001 with A's photo, so it goes to B; ABC.XML goes with ABC.MP4 though it also
  // starts with A. X_0001.XML fits A_0001 and B_0001 equally, so it travels when both are in one
  // assignment and stays when they are not.
  const std::vector<Case> cases = {
      {"a photo's underscore rule does not take another clip's own subtitle",
       {{"IMG_0001.JPG", 0}, {"DJI_0001.MP4", 1}}, {"DJI_0001.SRT"}, {}, {"DJI_0001.SRT"}, {}},
      {"a short key's prefix rule does not take another clip's own file",
       {{"A.MP4", 0}, {"ABC.MP4", 1}}, {"ABC.XML"}, {}, {"ABC.XML"}, {}},
      {"equally strong matches in two assignments: to none",
       {{"A_0001.MP4", 0}, {"B_0001.MP4", 1}}, {"X_0001.XML"}, {}, {}, {"X_0001.XML"}, true, true},
      {"equally strong match with a file in no assignment: to none",
       {{"A_0001.MP4", 0}, {"B_0001.MP4", -1}}, {"X_0001.XML"}, {}, {}, {"X_0001.XML"}, true},
      {"the rules' own examples still hold",
       {{"C0001.MP4", 0}, {"vid_0001.mp4", 0}, {"C0002.MP4", 1}},
       {"C0001M01.XML", "lrv_0001.xml", "C00021.XML"}, {"C0001M01.XML", "lrv_0001.xml"}, {},
       {"C00021.XML"}},
      {"two strongest matches in one assignment: travels once",
       {{"A_0001.MP4", 0}, {"B_0001.MOV", 0}, {"D.MP4", 1}}, {"X_0001.xml"}, {"X_0001.xml"}, {}, {}},
  };
  auto sidecars_in = [](const std::string& folder) {
    std::vector<std::string> out;
    // Looks in the main and the photo folder, since a sidecar may follow either kind of media.
    // Dropping the dot with substr(1) needs a name with an extension, which each file in these
    // cases has.
    for (const std::string& d : {folder, folder + " - Photo"})
      for (auto& e : entries(d))
        if (is_sidecar_extension(fs::path(e).extension().string().substr(1))) out.push_back(e);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Covers both ways of moving within a file system: copy, check and delete with verification,
  // plain rename without.
  for (const bool verify : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.label << ", verify " << verify);
      Ingest t;
      std::vector<CopyAssignment> assignments;
      // Adds one customer's files after the other's, so each assignment is a single unbroken index
      // range.
      for (const int group : {0, 1}) {
        const uint64_t first = t.files.size();
        for (const Media& m : c.media)
          if (m.group == group)
            t.add(m.name, std::string("clip ") + m.name,
                  std::string(media_kind(m.name)) == "photo" ? "photo" : "video");
        // A group without files gets no assignment, because its last index would lie before its
        // first.
        if (t.files.size() > first)
          assignments.push_back(t.assignment(first, t.files.size() - 1, group == 0 ? "A" : "B"));
      }
      // Appended behind both ranges: these files are in the list and take part in the matching,
      // but no assignment covers them.
      for (const Media& m : c.media)
        if (m.group < 0) t.add(m.name, "unassigned");
      // Sidecars are placed on the card but not listed; the engine has to find them by itself.
      for (const char* s : c.sidecars) write_file(t.card(s), std::string("<meta>") + s);

      auto r = t.run(false, verify, assignments);
      ASSERT_TRUE(r) << r.error();
      ASSERT_EQ(r->size(), assignments.size());
      EXPECT_EQ(sidecars_in(t.folder("A")), c.at_a);
      EXPECT_EQ(sidecars_in(t.folder("B")), c.at_b);
      for (const char* s : c.sidecars) {
        const bool stays = std::find(c.on_card.begin(), c.on_card.end(), s) != c.on_card.end();
        EXPECT_EQ(fs::exists(t.card(s)), stays) << s;
      }
      const std::string contested =
          "Sidecar aktarılmadı (X_0001.XML): başka bir atamadaki ya da atanmamış bir dosyayla da "
          "aynı ölçüde eşleşiyor, kartta bırakıldı";
      // Each case has files for A, so result 0 is A's and result 1, if there is one, is B's. A
      // contested sidecar adds a message to each assignment it matched but leaves success true.
      for (size_t k = 0; k < r->size(); ++k) {
        const bool expect = k == 0 ? c.contested_in_a : c.contested_in_b;
        EXPECT_TRUE((*r)[k].success);
        EXPECT_EQ((*r)[k].errors, expect ? std::vector<std::string>{contested} : std::vector<std::string>{});
      }
    }
}

// The quick already-present test compares size, head and tail; when the user asked for
// verification, an earlier copy must also have the same content digest over the whole file.
TEST(CopyEngine, WithVerificationAnEarlierCopyIsProvenByItsWholeContent) {
  const std::string data = pattern(300 * 1024, 21);
  // Flips one bit and keeps the length, so the size comparison does not give the difference away.
  auto altered_at = [&](size_t offset) {
    std::string s = data;
    s[offset] ^= 0x40;
    return s;
  };
  struct Case {
    const char* label;
    std::string earlier;  // what the destination holds as clip.mp4
    bool skipped_without, skipped_with;
  };
  // The data is 307200 bytes long and offset 153600 is its exact middle, which the quick head and
  // tail test does not look at. That copy is accepted without verification and rejected with it.
  // Changes ten bytes from either end are noticed both ways.
  const std::vector<Case> cases = {
      {"the very file", data, true, true},
      {"differs only in the middle", altered_at(150 * 1024), true, false},
      {"differs in its head", altered_at(10), false, false},
      {"differs in its tail", altered_at(data.size() - 10), false, false},
  };
  for (const bool keep : {true, false})
    for (const bool verify : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.label << ", keep " << keep << ", verify " << verify);
        Ingest t;
        t.add("clip.mp4", data);
        write_file(t.folder() + "/clip.mp4", c.earlier);
        auto r = t.run(keep, verify);
        ASSERT_TRUE(r) << r.error();
        const CopyResult& res = (*r)[0];
        EXPECT_TRUE(res.success);
        const bool skipped = verify ? c.skipped_with : c.skipped_without;
        EXPECT_EQ(res.skipped_files, skipped ? std::vector<std::string>{"clip.mp4"} : std::vector<std::string>{});
        // The list holds the name of the source, not the numbered name it received.
        EXPECT_EQ(res.renamed_files, skipped ? std::vector<std::string>{} : std::vector<std::string>{"clip.mp4"});
        // Whatever the verdict, the earlier file is left as it was; a new copy goes to clip_2.mp4.
        EXPECT_EQ(read_file(t.folder() + "/clip.mp4"), c.earlier);
        if (!skipped) {
          EXPECT_EQ(read_file(t.folder() + "/clip_2.mp4"), data);
        }
        // A move removes the source only after copying it in this run. A skipped file stays on the
        // card even when moving.
        EXPECT_EQ(fs::exists(t.card("clip.mp4")), keep || skipped);
      }
}

}  // namespace
}  // namespace melvora::file_ops
