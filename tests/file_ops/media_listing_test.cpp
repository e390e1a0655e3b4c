#include "file_ops/media_listing.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace melvora::file_ops {
namespace {

namespace fs = std::filesystem;

// A scratch card: files, folders and links below a fresh temporary folder.
class Card {
 public:
  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // A file of `size` bytes; mtime in seconds (plus nanoseconds) when given.
  void file(const std::string& rel, size_t size = 1, std::optional<timespec> mtime = {}) const {
    const std::string p = at(rel);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    if (mtime) {
      const timespec times[2] = {*mtime, *mtime};
      if (utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed");
    }
  }
  void dir(const std::string& rel) const { fs::create_directories(at(rel)); }
  void link(const std::string& rel, const std::string& target) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    fs::create_symlink(target, at(rel));
  }

 private:
  melvora::testing::TempDir dir_{"melvora-card"};
  std::string root_ = dir_.path().string();
};

timespec secs(time_t s, long ns = 0) { return timespec{s, ns}; }

// ---- classification ----

struct KindCase {
  const char* name;
  bool media;
  const char* kind;
};

TEST(MediaKind, ClassifiesByLowerCasedExtension) {
  const KindCase cases[] = {
      {"IMG_0001.JPG", true, "photo"},
      {"clip.MP4", true, "video"},
      {"C0001.MXF", true, "video"},
      {"pano.insv", true, "video"},
      {"pano.INSP", true, "photo"},
      {"DSC0001.ARW", true, "photo"},
      {"GX010001.GPR", true, "photo"},
      {"img.HIF", true, "photo"},
      {"take.WaV", true, "audio"},
      {"voice.aac", true, "audio"},
      {"clip.M\xE2\x84\xAAV", true, "video"},  // KELVIN SIGN lower-cases to "k"
      {"notes.txt", false, "video"},
      {"IMG.JPG.tmp", false, "video"},
      {"clip.", false, "video"},
      {".jpg", false, "photo"},  // no extension, but the kind reads the text after the dot
      {"jpg", false, "photo"},
      {"a.\xFFjpg", false, "video"},
      {"/card/DCIM.jpg/clip", false, "video"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_media_file(c.name), c.media) << c.name;
    EXPECT_EQ(media_kind(c.name), c.kind) << c.name;
  }
}

// ---- detect_media_roots ----

struct Entry {
  enum Type { File, Dir, Link } type;
  std::string path;
  size_t size = 1;
  std::string target = {};  // for links, relative to the link's folder
};

struct ExpectedRoot {
  std::string rel;  // "" means the volume path itself
  std::string camera_type;
  uint64_t count;
  uint64_t total;
};

struct RootsCase {
  std::string name;
  std::vector<Entry> entries;
  std::vector<ExpectedRoot> expected;
};

void build(const Card& card, const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    if (e.type == Entry::File) card.file(e.path, e.size);
    if (e.type == Entry::Dir) card.dir(e.path);
    if (e.type == Entry::Link) card.link(e.path, e.target);
  }
}

void PrintTo(const RootsCase& c, std::ostream* os) { *os << c.name; }

class MediaRootsTest : public ::testing::TestWithParam<RootsCase> {};

TEST_P(MediaRootsTest, FindsLayoutsInOrder) {
  const RootsCase& c = GetParam();
  Card card;
  card.dir("vol");
  build(card, c.entries);
  const std::string volume = card.at("vol");

  std::vector<MediaRoot> expected;
  for (const auto& r : c.expected)
    expected.push_back({r.rel.empty() ? volume : volume + "/" + r.rel, r.camera_type, r.count,
                        r.total});
  EXPECT_EQ(detect_media_roots(volume), expected);
}

using E = Entry;
INSTANTIATE_TEST_SUITE_P(
    Cards, MediaRootsTest,
    ::testing::Values(
        RootsCase{"SonyM4root",
                  {{E::File, "vol/M4ROOT/CLIP/C0001.MP4", 100},
                   {E::File, "vol/M4ROOT/CLIP/C0001M01.XML", 9},
                   {E::File, "vol/M4ROOT/THMBNL/C0001T01.JPG", 4}},
                  {{"M4ROOT/CLIP", "Sony Video (M4ROOT)", 1, 100}}},
        RootsCase{"SonyPrivateBesideDcim",
                  {{E::File, "vol/PRIVATE/M4ROOT/CLIP/C0001.MP4", 10},
                   {E::File, "vol/PRIVATE/M4ROOT/CLIP/C0002.MP4", 20},
                   {E::File, "vol/DCIM/100MSDCF/DSC0001.ARW", 5},
                   {E::File, "vol/DCIM/100MSDCF/DSC0001.JPG", 7}},
                  {{"PRIVATE/M4ROOT/CLIP", "Sony Video (PRIVATE/M4ROOT)", 2, 30},
                   {"DCIM", "DCIM", 2, 12}}},
        RootsCase{"EveryLayoutInTableOrder",
                  {{E::File, "vol/DCIM/a.jpg", 1},
                   {E::File, "vol/Blackmagic/a.mov", 2},
                   {E::File, "vol/CONTENTS/CLIPS/A001.MXF", 3},
                   {E::File, "vol/PRIVATE/BPAV/CLPR/x/x.MP4", 4},
                   {E::File, "vol/BPAV/CLPR/y/y.MP4", 5},
                   {E::File, "vol/M4ROOT/SUB/s.MP4", 6},
                   {E::File, "vol/PRIVATE/M4ROOT/CLIP/p.MP4", 7},
                   {E::File, "vol/M4ROOT/CLIP/m.MP4", 8}},
                  {{"M4ROOT/CLIP", "Sony Video (M4ROOT)", 1, 8},
                   {"PRIVATE/M4ROOT/CLIP", "Sony Video (PRIVATE/M4ROOT)", 1, 7},
                   {"M4ROOT/SUB", "Sony Video Sub (M4ROOT/SUB)", 1, 6},
                   {"BPAV/CLPR", "Sony XDCAM (BPAV)", 1, 5},
                   {"PRIVATE/BPAV/CLPR", "Sony XDCAM (PRIVATE/BPAV)", 1, 4},
                   {"CONTENTS/CLIPS", "Canon Cinema", 1, 3},
                   {"Blackmagic", "Blackmagic", 1, 2},
                   {"DCIM", "DCIM", 1, 1}}},
        RootsCase{"NamesAreCaseSensitive",
                  {{E::File, "vol/dcim/a.jpg", 3}, {E::File, "vol/m4root/clip/b.mp4", 4}},
                  {{"", "Genel", 2, 7}}},
        RootsCase{"UnrecognisedLayoutIsGenel",
                  {{E::File, "vol/footage/day1/a.mp4", 11},
                   {E::File, "vol/b.WAV", 2},
                   {E::File, "vol/.Trashes/501/x.JPG", 50},
                   {E::File, "vol/readme.txt", 9}},
                  {{"", "Genel", 2, 13}}},
        RootsCase{"EmptyCard", {{E::Dir, "vol/DCIM"}, {E::File, "vol/readme.txt", 9}}, {}},
        RootsCase{"LayoutWithoutMediaIsSkipped",
                  {{E::File, "vol/M4ROOT/CLIP/.C0001.MP4", 5},
                   {E::File, "vol/M4ROOT/CLIP/C0001M01.XML", 5},
                   {E::File, "vol/outside/real.MP4", 6},
                   {E::Link, "vol/M4ROOT/CLIP/C0002.MP4", 0, "../../outside/real.MP4"},
                   {E::Link, "vol/M4ROOT/CLIP/more", 0, "../../outside"}},
                  {{"", "Genel", 1, 6}}},
        RootsCase{"GenelNotReportedOnceSomethingMatched",
                  {{E::File, "vol/DCIM/100/a.jpg", 1}, {E::File, "vol/misc/b.mp4", 1000}},
                  {{"DCIM", "DCIM", 1, 1}}},
        RootsCase{"HiddenEntriesPruned",
                  {{E::File, "vol/DCIM/100/IMG_1.JPG", 3},
                   {E::File, "vol/DCIM/100/.IMG_2.JPG", 30},
                   {E::File, "vol/DCIM/.thumbs/t.JPG", 300}},
                  {{"DCIM", "DCIM", 1, 3}}},
        RootsCase{"LayoutFolderThatIsALinkIsFollowed",
                  {{E::File, "store/A001.MXF", 12},
                   {E::Dir, "vol/CONTENTS"},
                   {E::Link, "vol/CONTENTS/CLIPS", 0, "../../store"}},
                  {{"CONTENTS/CLIPS", "Canon Cinema", 1, 12}}}),
    [](const ::testing::TestParamInfo<RootsCase>& info) { return info.param.name; });

TEST(MediaRoots, GenelKeepsTheVolumePathAsGiven) {
  Card card;
  card.file("vol/clips/a.mp4", 4);
  card.file("vol2/DCIM/a.jpg", 4);
  const std::string with_slash = card.at("vol") + "/";
  EXPECT_EQ(detect_media_roots(with_slash),
            (std::vector<MediaRoot>{{with_slash, "Genel", 1, 4}}));
  EXPECT_EQ(detect_media_roots(card.at("vol2") + "/"),
            (std::vector<MediaRoot>{{card.at("vol2") + "/DCIM", "DCIM", 1, 4}}));
}

TEST(MediaRoots, NothingForPathsThatAreNotFolders) {
  Card card;
  card.file("clip.mp4");
  for (const std::string& path : {card.at("missing"), card.at("clip.mp4"), std::string()})
    EXPECT_TRUE(detect_media_roots(path).empty()) << path;
}

TEST(MediaRoots, JsonKeysInOrder) {
  const Json j = MediaRoot{"/media/u/CARD/DCIM", "DCIM", 2, 12};
  EXPECT_EQ(j.dump(),
            R"({"path":"/media/u/CARD/DCIM","camera_type":"DCIM","file_count":2,"total_size":12})");
}

// ---- list_media_files ----

TEST(MediaListing, ListsMediaSortedByTimeThenNameBytes) {
  Card card;
  const time_t t = 1700000000;
  card.file("DCIM/100/IMG_0002.JPG", 3, secs(t + 100));
  card.file("DCIM/100/IMG_0001.JPG", 5, secs(t + 100));
  card.file("DCIM/100/a.tiff", 2, secs(t + 100));
  card.file("DCIM/100/a.tif", 2, secs(t + 100));
  card.file("DCIM/100/\xC3\xA9t\xC3\xA9.jpg", 4, secs(t + 100));
  card.file("clip.MP4", 7, secs(t));
  card.file("late.mov", 8, secs(t + 200, 999999999));  // fraction dropped
  card.file("old.cr3", 9, secs(-100));                 // before 1970
  card.file("a/b/c/d/e/f/g/h/i/j/deep.WAV", 6, secs(t + 50));
  card.file("pano.insv", 1, secs(t + 300));
  card.file("pano.insp", 1, secs(t + 300));
  card.file("\xFF\xFE.jpg", 1, secs(t + 400));

  // None of these may appear.
  card.file("notes.txt");
  card.file("DCIM/100/IMG.JPG.tmp");
  card.file("DCIM/100/.IMG_0003.JPG");
  card.file(".Trashes/501/x.JPG");
  card.file("DCIM/.thumbs/y.jpg");
  card.file("a.\xFFjpg");
  Card outside;
  outside.file("real.mp4");
  card.link("DCIM/100/alias.MP4", "../../clip.MP4");
  card.link("DCIM/real.mp4", outside.at("real.mp4"));
  card.link("linked", outside.root());
  ASSERT_EQ(mkfifo(card.at("pipe.mp4").c_str(), 0600), 0);

  const std::string r = card.root();
  const std::vector<MediaFile> expected = {
      {"old.cr3", r + "/old.cr3", 9, 0, "photo"},
      {"clip.MP4", r + "/clip.MP4", 7, uint64_t(t), "video"},
      {"deep.WAV", r + "/a/b/c/d/e/f/g/h/i/j/deep.WAV", 6, uint64_t(t + 50), "audio"},
      {"IMG_0001.JPG", r + "/DCIM/100/IMG_0001.JPG", 5, uint64_t(t + 100), "photo"},
      {"IMG_0002.JPG", r + "/DCIM/100/IMG_0002.JPG", 3, uint64_t(t + 100), "photo"},
      {"a.tif", r + "/DCIM/100/a.tif", 2, uint64_t(t + 100), "photo"},
      {"a.tiff", r + "/DCIM/100/a.tiff", 2, uint64_t(t + 100), "photo"},
      {"\xC3\xA9t\xC3\xA9.jpg", r + "/DCIM/100/\xC3\xA9t\xC3\xA9.jpg", 4, uint64_t(t + 100),
       "photo"},
      {"late.mov", r + "/late.mov", 8, uint64_t(t + 200), "video"},
      {"pano.insp", r + "/pano.insp", 1, uint64_t(t + 300), "photo"},
      {"pano.insv", r + "/pano.insv", 1, uint64_t(t + 300), "video"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD.jpg", r + "/\xEF\xBF\xBD\xEF\xBF\xBD.jpg", 1, uint64_t(t + 400),
       "photo"},
  };
  EXPECT_EQ(list_media_files(r), expected);
  EXPECT_EQ(json_value(list_media_files_json(r)).dump(), Json(expected).dump());
  EXPECT_EQ(media_count(r), (MediaCount{expected.size(), 9 + 7 + 6 + 5 + 3 + 2 + 2 + 4 + 8 + 3}));
}

TEST(MediaListing, RootSpellingIsKeptInPaths) {
  Card card;
  card.file("real/DCIM/a.jpg");
  card.link("card-link", "real");
  struct Case {
    std::string root;
    std::string expected_path;
  } cases[] = {
      {card.at("real"), card.at("real/DCIM/a.jpg")},
      {card.at("real") + "/", card.at("real/DCIM/a.jpg")},
      {card.at("card-link"), card.at("card-link/DCIM/a.jpg")},  // a root link is followed
      {card.at("real/DCIM/../DCIM"), card.at("real/DCIM/../DCIM/a.jpg")},
  };
  for (const auto& c : cases) {
    const auto files = list_media_files(c.root);
    ASSERT_EQ(files.size(), 1u) << c.root;
    EXPECT_EQ(files[0].path, c.expected_path);
  }
}

TEST(MediaListing, HiddenRootIsStillWalked) {
  Card card;
  card.file(".card/DCIM/a.jpg");
  EXPECT_EQ(list_media_files(card.at(".card")).size(), 1u);
}

TEST(MediaListing, NothingForPathsThatAreNotReadableFolders) {
  Card card;
  card.file("clip.mp4");
  card.dir("empty");
  card.file("only-hidden/.a.mp4");
  card.link("dangling", "nowhere");
  for (const std::string& path : {card.at("missing"), card.at("clip.mp4"), card.at("empty"),
                                  card.at("only-hidden"), card.at("dangling"), std::string()})
    EXPECT_TRUE(list_media_files(path).empty()) << path;
}

// Root reads every folder, so the walk runs in a child that gives up the capabilities that
// bypass permission checks. Exit codes: 0 pass, 1 wrong result, 77 no unreadable folder possible.
int walk_with_locked_folder_in_child(const Card& card) {
  const pid_t pid = fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) == 0) {
      data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      syscall(SYS_capset, &header, data);
    }
    if (const int fd = open(card.at("DCIM/locked").c_str(), O_RDONLY | O_DIRECTORY); fd >= 0)
      _exit(77);
    const auto files = list_media_files(card.root());
    const bool ok = files.size() == 1 && files[0].name == "a.jpg" &&
                    media_count(card.root()).count == 1 &&
                    list_media_files(card.at("DCIM/locked")).empty();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MediaListing, UnreadableFolderIsSkipped) {
  Card card;
  card.file("DCIM/100/a.jpg");
  card.file("DCIM/locked/b.jpg");
  fs::permissions(card.at("DCIM/locked"), fs::perms::none);
  const int result = walk_with_locked_folder_in_child(card);
  if (result == 77) GTEST_SKIP() << "this process reads folders even without permission";
  EXPECT_EQ(result, 0);
}

// Two folder names in the order this file system lists them, so the test can make the walk
// descend first and meet the second folder only on its way back up.
std::pair<std::string, std::string> names_in_listing_order(const Card& card) {
  for (const char* c : {"d", "e", "f", "g"}) card.dir(std::string("probe/") + c);
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(card.at("probe")))
    order.push_back(entry.path().filename());
  fs::remove_all(card.at("probe"));
  return {order.at(0), order.at(1)};
}

// Deeper than the walk keeps folders open, so it must reopen folders on the way back up.
TEST(MediaListing, VeryDeepTreeIsWalkedCompletely) {
  Card card;
  const auto [chain, sibling] = names_in_listing_order(card);
  constexpr int kDepth = 300;
  std::string rel;
  uint64_t total = 0;
  for (int i = 0; i < kDepth; ++i) {
    card.file(rel + sibling + "/f.jpg", static_cast<size_t>(i + 1));
    total += static_cast<uint64_t>(i + 1);
    rel += chain + "/";
  }
  card.file(rel + "bottom.mp4", 1);
  EXPECT_EQ(media_count(card.root()), (MediaCount{kDepth + 1, total + 1}));
  const auto files = list_media_files(card.root());
  ASSERT_EQ(files.size(), size_t{kDepth + 1});
}

// Enough files in one folder for the metadata to be read by several threads, and more folders
// than are kept open at once: every file must still carry its own size and time.
TEST(MediaListing, LargeCardKeepsEachFilesOwnMetadata) {
  Card card;
  const time_t t = 1700000000;
  std::vector<MediaFile> expected;
  uint64_t total = 0;
  int id = 0;
  auto add = [&](const std::string& folder, int count) {
    for (int i = 0; i < count; ++i, ++id) {
      const std::string name = "F" + std::to_string(id) + (id % 3 ? ".JPG" : ".mov");
      const auto size = static_cast<size_t>(1 + id % 997);
      const time_t when = t + (id * 7919) % 5000;
      card.file(folder + "/" + name, size, secs(when));
      expected.push_back({name, card.at(folder + "/" + name), size, uint64_t(when), id % 3 ? "photo" : "video"});
      total += size;
    }
  };
  for (int f = 0; f < 3; ++f) add("DCIM/" + std::to_string(100 + f) + "BIG", 700);
  for (int f = 0; f < 200; ++f) add("DCIM/" + std::to_string(200 + f) + "SMALL" + (f % 10 ? "" : "/SUB"), 3);
  add("DCIM", 2);  // beside its sub-folders
  std::stable_sort(expected.begin(), expected.end(), [](const MediaFile& a, const MediaFile& b) {
    return a.modified_at != b.modified_at ? a.modified_at < b.modified_at : a.name < b.name;
  });
  EXPECT_EQ(list_media_files(card.root()), expected);
  EXPECT_EQ(json_value(list_media_files_json(card.root())).dump(), Json(expected).dump());
  EXPECT_EQ(media_count(card.root()), (MediaCount{expected.size(), total}));
}

// The compact answer expands to exactly what the records' JSON form dumps to, whatever a file name
// holds.
TEST(MediaListing, JsonTextIsTheRecordsDump) {
  Card card;
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls.push_back(c);
  card.file("q\"uote\\d/say \"hi\" \\ back.mp4", 3, secs(1));
  card.file("DCIM/" + controls + "\x7F.wav", 2, secs(2));
  card.file("\xC4\xB0stanbul/\xC3\x87" "ekim \xF0\x9F\x8E\xAC.heic", 1, secs(3));
  card.file("Caf\xE9/Caf\xE9.jpg", 4, secs(4));
  const auto files = list_media_files(card.root());
  ASSERT_EQ(files.size(), 4u);
  const JsonText text = list_media_files_json(card.root());
  EXPECT_EQ(text.form, kMediaFilesForm);
  EXPECT_EQ(json_value(text).dump(), Json(files).dump());
  EXPECT_EQ(json_value(list_media_files_json(card.at("missing"))), Json::array());
}

TEST(MediaListing, JsonKeysInOrder) {
  const Json j = MediaFile{"a.jpg", "/c/a.jpg", 5, 1700000000, "photo"};
  EXPECT_EQ(j.dump(),
            R"({"name":"a.jpg","path":"/c/a.jpg","size":5,"modified_at":1700000000,"kind":"photo"})");
}

}  // namespace
}  // namespace melvora::file_ops
