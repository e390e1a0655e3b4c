// Integrity helpers, names, disk space, previews and the request records of the copy engine.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include "copy_test_support.h"
#include "file_ops/content_digest.h"
#include "file_ops/copy_engine.h"
#include "file_ops/destination_names.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/path_parts.h"
#include "file_ops/sidecars.h"
#include "file_ops/previews.h"

namespace melvora::file_ops {
namespace {

using namespace testing;

TEST(CopyDigest, IsXxh3SeedZeroInSixteenHexDigits) {
  // Reference values of XXH3-64 with seed 0.
  EXPECT_EQ(hex16(content_digest("")), "2d06800538d394c2");
  // The width is fixed: 0x1f has two hex digits, so fourteen zeros go in front, and letters are
  // lower case.
  EXPECT_EQ(hex16(0x1f), "000000000000001f");
  // The 17 bytes past 3 MiB give a size that is no multiple of a power-of-two block, so a digest
  // read from disk in pieces has to take in a short last piece to equal the digest of the whole
  // string in memory.
  const std::string data = pattern(3 * 1024 * 1024 + 17);
  TempDir dir;
  write_file(dir.path("f"), data);
  auto d = disk_digest(posix_file_io(), dir.path("f"), "f");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, content_digest(data));
}

// Splitting and matching belong together because a sidecar is paired with its clip by the name
// without its extension. The split is at the last dot, so "a.b.c" gives "a.b" and ".c", while a
// dot in first place starts no extension.
TEST(CopyNames, SplitAndSidecarMatching) {
  struct Split {
    const char* name;
    const char* stem;
    const char* ext;
  };
  for (auto c : {Split{"clip.mp4", "clip", ".mp4"}, Split{"a.b.c", "a.b", ".c"},
                 Split{".hidden", ".hidden", ""}, Split{"noext", "noext", ""}}) {
    auto p = split_name(c.name);
    EXPECT_EQ(p.stem, c.stem) << c.name;
    EXPECT_EQ(p.ext, c.ext) << c.name;
  }
  struct Match {
    const char* media;
    const char* sidecar;
    bool expected;
  };
  // Keys come in lower case. "c0001m01" belongs to "c0001" because a letter follows the number,
  // but "c00012" is a longer number and so another clip. The vid_/lrv_ pair matches when the rest
  // is equal and not empty.
  for (auto c : {Match{"mvi_0421", "mvi_0421", true}, Match{"c0001", "c0001m01", true},
                 Match{"c0001", "c00012", false}, Match{"c000", "c0001", false},
                 Match{"vid_0001", "lrv_0001", true}, Match{"vid_", "lrv_", false},
                 Match{"vid_0001", "lrv_0002", false}, Match{"clip", "other", false}}) {
    EXPECT_EQ(sidecar_key_matches(c.media, c.sidecar), c.expected) << c.media << " " << c.sidecar;
  }
  EXPECT_EQ(lower_text("TAKE_0007"), "take_0007");
  // The two inputs differ in the case of Ç as well as of E, K and M, so folding ASCII letters
  // alone would not make them equal.
  EXPECT_EQ(lower_text("ÇEKİM"), lower_text("çekİm"));
}

TEST(CopyNames, SanitiserAndFolderLayout) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Separators and control characters become one underscore each, then blanks and dots at the end
  // fall away: "A/B: C." gives "A_B_ C". A reserved device name gets its underscore before the
  // first dot, so "con.backup" becomes "con_.backup", while "COM10" is not reserved. Input made of
  // dots or blanks alone ends up empty.
  for (auto c : {Case{"A/B: C.", "A_B_ C"}, Case{"CON", "CON_"}, Case{"  Aux.notes  ", "Aux_.notes"},
                 Case{"con.backup", "con_.backup"}, Case{"nul", "nul_"}, Case{"COM10", "COM10"},
                 Case{"\u00a0Müşteri . . ", "Müşteri"}, Case{"a\tb*c?\"<>|\\", "a_b_c______"},
                 Case{"..", ""}, Case{"   ", ""},
                 // an overlong form of a blank is no blank: its bytes stay as they are
                 Case{"x\xC0\xA0", "x\xC0\xA0"}}) {
    EXPECT_EQ(sanitize_name(c.in), c.out) << c.in;
  }
  // The fields are customer, title, date, card, base folder, then the start and end index. The
  // slash in the customer name must not create another folder level, and the photo folder is a
  // sibling of the clip folder, not a child.
  CopyAssignment a{"Acme/Ltd", "Düğün", "250314", "Kart 1", "/base", 0, 0};
  auto f = assignment_folders(a);
  EXPECT_EQ(f.assignment, "/base/Acme_Ltd/250314 Düğün - Kart 1");
  EXPECT_EQ(f.photo, "/base/Acme_Ltd/250314 Düğün - Kart 1 - Photo");
  // A customer name that is blank after cleaning drops its folder level, so the assignment folder
  // sits directly under the base.
  a.customer_name = " ";
  a.date_prefix = "../../x";  // cannot climb out of the base folder
  EXPECT_EQ(assignment_folders(a).assignment, "/base/.._.._x Düğün - Kart 1");
}

// Gives each test a 300 KiB source clip and an empty destination folder. The member order matters:
// src and dst are initialised from dir, so dir has to be declared before them.
class CopyPresence : public ::testing::Test {
 protected:
  TempDir dir;
  std::string src = dir.path("card/clip.mp4");
  std::string dst = dir.path("dest");
  std::string data = pattern(300 * 1024);
  void SetUp() override {
    write_file(src, data);
    fs::create_directories(dst);
  }
  // Passes the expected size along with the source path, so a candidate of another length can be
  // ruled out, as the case with one extra byte shows.
  bool present() { return already_present(posix_file_io(), dst, "clip.mp4", data.size(), src); }
  std::string unique() { return fs::path(unique_destination(posix_file_io(), dst, "clip.mp4")).filename(); }
};

TEST_F(CopyPresence, EarlierCopiesAndFreeNames) {
  std::string middle = data;
  // Byte 150 KiB is the centre of the 300 KiB file, far from both ends, so this change goes
  // unnoticed by the comparison, whereas the changed last byte below is noticed.
  middle[150 * 1024] ^= 1;
  std::string tail = data;
  tail.back() ^= 1;
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    bool present;
    const char* unique;
  };
  // The two answers are independent. The presence check goes through clip.mp4, clip_2.mp4 and so
  // on until a name is missing, and one match is enough. The free name is the first one not taken,
  // whatever the existing files contain.
  const std::vector<Case> cases = {
      {{}, false, "clip.mp4"},
      {{{"clip.mp4", data}}, true, "clip_2.mp4"},
      {{{"clip.mp4", middle}}, true, "clip_2.mp4"},  // only head and tail are compared
      {{{"clip.mp4", tail}}, false, "clip_2.mp4"},
      {{{"clip.mp4", data + "x"}}, false, "clip_2.mp4"},
      {{{"clip.mp4", tail}, {"clip_2.mp4", tail}}, false, "clip_3.mp4"},
      {{{"clip.mp4", tail}, {"clip_2.mp4", data}}, true, "clip_3.mp4"},
      {{{"clip.mp4", tail}, {"clip_3.mp4", data}}, false, "clip_2.mp4"},  // stops at the gap
      // A crash leftover under a hidden temporary name is never an earlier copy.
      {{{".clip.mp4.0123456789abcdef.melvora-part", data}}, false, "clip.mp4"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The folder is rebuilt for each case, since a file left from the case before would change
    // both answers.
    fs::remove_all(dst);
    fs::create_directories(dst);
    for (auto& [name, content] : cases[i].files) write_file(dst + "/" + name, content);
    EXPECT_EQ(present(), cases[i].present) << "case " << i;
    EXPECT_EQ(unique(), cases[i].unique) << "case " << i;
  }
}

TEST_F(CopyPresence, PlacingNeverReplacesAFileThatAppearedMeanwhile) {
  const std::string temp = temporary_path(dst, "clip.mp4");
  EXPECT_TRUE(fs::path(temp).filename().string().starts_with(".clip.mp4."));
  write_file(temp, data);
  write_file(dst + "/clip.mp4", "someone else's file");
  // The wanted path was taken after the temporary file was made, so placing moves on to the next
  // free name and returns the path it really used. Callers must use that result, not the path they
  // asked for.
  auto placed = place_file(posix_file_io(), temp, dst + "/clip.mp4", dst, "clip.mp4");
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, dst + "/clip_2.mp4");
  EXPECT_EQ(read_file(dst + "/clip.mp4"), "someone else's file");
  EXPECT_EQ(read_file(dst + "/clip_2.mp4"), data);
  EXPECT_FALSE(fs::exists(temp));
  // The plain rename-without-replace refuses too.
  write_file(dst + "/x", "x");
  EXPECT_EQ(posix_file_io().rename_noreplace(dst + "/x", dst + "/clip.mp4"), -EEXIST);
  EXPECT_EQ(read_file(dst + "/clip.mp4"), "someone else's file");
}

TEST(CopyDiskSpace, CountsUnprivilegedBlocksAndFailsInTurkish) {
  TempDir dir;
  auto got = get_available_disk_space(dir.path());
  ASSERT_TRUE(got) << got.error();
  struct statvfs st{};
  ASSERT_EQ(statvfs(dir.path().c_str(), &st), 0);
  // f_bavail leaves out the blocks reserved for root, which an ordinary user's copy could not
  // fill, and it is counted in units of f_frsize.
  const uint64_t expected = uint64_t(st.f_bavail) * st.f_frsize;
  // Other writers on the disk may move it a little between the two calls.
  EXPECT_NEAR(double(*got), double(expected), 64.0 * 1024 * 1024);

  // The explicit length 6 keeps the NUL byte and the x after it. Passed on as a C string, this
  // path would end at "/tmp", a folder that normally exists, and the call would report space for
  // the wrong path.
  for (const std::string& bad : {dir.path("missing"), std::string("/tmp\0x", 6)}) {
    auto r = get_available_disk_space(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Disk alanı okunamadı: ")) << r.error();
  }
  EXPECT_EQ(available_bytes(10, 0, 4096), 40960u);  // no fragment size: the block size
  EXPECT_EQ(available_bytes(10, 1024, 4096), 10240u);
  // The product does not fit in 64 bits and must stop at the maximum. Wrapping would give
  // UINT64_MAX - 3, which looks just as large, so the exact comparison matters.
  EXPECT_EQ(available_bytes(UINT64_MAX / 2, 4, 4), UINT64_MAX);
}

TEST(CopyPreviews, AnswerNullForAnyPath) {
  TempDir dir;
  write_file(dir.path("a.jpg"), "\xff\xd8\xff");
  // Only a.jpg exists here. The other two paths were never written, so a missing file has to give
  // null as well, not an error.
  for (const std::string& p : {dir.path("a.jpg"), dir.path("x.arw"), dir.path("missing")}) {
    EXPECT_TRUE(generate_thumbnail(p, 256).is_null());
    EXPECT_TRUE(video_duration(p).is_null());
    EXPECT_TRUE(generate_video_frame(p, 1.5).is_null());
  }
}

TEST(CopyRecords, AssignmentDecodingRejectsWrongShapes) {
  // The extra task_id must be accepted and dropped, so a request may carry keys that the record
  // does not have.
  const Json good = {{"customer_name", "A"}, {"task_title", "T"}, {"date_prefix", "250101"},
                     {"sd_card_name", "K"},  {"base_path", "/b"}, {"start_index", 0},
                     {"end_index", 3},       {"task_id", "ignored"}};
  auto a = good.get<CopyAssignment>();
  EXPECT_EQ(a, (CopyAssignment{"A", "T", "250101", "K", "/b", 0, 3}));

  struct Bad {
    const char* key;
    Json value;  // null: remove the key
    const char* mentions;
  };
  // One row each for a missing key, a number sent as text, a negative index, a fraction and a
  // number in place of a path. The message has to name the key at fault.
  for (const auto& c : {Bad{"end_index", nullptr, "end_index"}, Bad{"start_index", "0", "start_index"},
                        Bad{"start_index", -1, "start_index"}, Bad{"end_index", 1.5, "end_index"},
                        Bad{"base_path", 7, "base_path"}}) {
    // Starts again from the valid request, so each row carries exactly one fault.
    Json j = good;
    if (c.value.is_null()) j.erase(c.key);
    else j[c.key] = c.value;
    // The message is needed as well as the type, hence a catch block. An exception of another type
    // is not caught here and fails the test.
    try {
      (void)j.get<CopyAssignment>();
      ADD_FAILURE() << "accepted " << j.dump();
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
  // The same exception type has to come out when the bad value is an element of a list and not
  // even an object.
  EXPECT_THROW((void)Json::array({1}).get<std::vector<CopyAssignment>>(), std::invalid_argument);

  CopyResult r;
  r.errors = {"e"};
  // Comparing the text fixes the order of the keys as well as their names and default values. A
  // result without proof carries no proof keys at all.
  EXPECT_EQ(Json(r).dump(),
            R"({"success":false,"total_files":0,"failed_files":0,"errors":["e"],"total_bytes":0,)"
            R"("dest_path":"","cancelled":false,"renamed_files":[],"skipped_files":[],)"
            R"("source_retained_files":[],"sidecar_failed":[],"bytes_transferred":0})");
}

}  // namespace
}  // namespace melvora::file_ops
