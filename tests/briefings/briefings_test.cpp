/*
 * Tests the listing and reading of Markdown briefings against real files below a temporary home
 * directory. TempHome creates the files, and build_digest fills one folder that both the listing
 * test and the main reading test use, so a changed name, text or time there may need new
 * expectations in both tables. The functions without the _in suffix find the folder through HOME,
 * so their tests set that variable first; the _in variants take the home path as an argument.
 */
#include "briefings/briefings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace melvora::briefings {
namespace {

namespace fs = std::filesystem;

// Paths are relative to home, not to the digest folder, so a test can also place files beside that
// folder and check that they stay out of reach.
class TempHome {
 public:
  const fs::path& home() const { return dir_.path(); }
  fs::path digest() const { return home() / kBriefingFolder; }

  // A file relative to HOME, with its content and modification time (seconds, nanoseconds).
  void file(const std::string& rel, const std::string& text, time_t sec = 1700000000,
            long nsec = 0) const {
    const fs::path p = home() / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text reaches the file
    // before the times are set. A later write would replace the chosen modification time.
    std::ofstream(p, std::ios::binary) << text;
    const timespec t[2] = {{sec, nsec}, {sec, nsec}};
    if (utimensat(AT_FDCWD, p.c_str(), t, 0) != 0) throw std::runtime_error("utimensat failed");
  }
  void link(const std::string& rel, const fs::path& target) const {
    fs::create_directories((home() / rel).parent_path());
    // A relative target is resolved from the link's own directory, so "2024-05-13.md" means the
    // sibling file. The target need not exist, which permits dangling links.
    fs::create_symlink(target, home() / rel);
  }
  void dir(const std::string& rel) const { fs::create_directories(home() / rel); }

 private:
  melvora::testing::TempDir dir_{"melvora-home"};
};

constexpr time_t T = 1715600000;

// One folder covering the naming rules, the folder layout and the links.
void build_digest(const TempHome& h) {
  h.file("korvanex-digest/2024-05-13.md", "# Hafta", T, 123456789);
  h.file("korvanex-digest/ops/finance-2024-05-13.md", "finans", T + 10);
  h.file("korvanex-digest/daily-ops-2024-05-14.md", "g", T - 50);
  h.file("korvanex-digest/2024-04/Firma A.md", "Firma A raporu", T);
  h.file("korvanex-digest/2024-05/report.md", "r", T);
  // Month 13 and day 45 still end up in the date field: the digit pattern decides, not the
  // calendar.
  h.file("korvanex-digest/2024-13-45.md", "takvim dışı", T);
  h.file("korvanex-digest/notes.md", "notlar", T + 30);
  h.file("korvanex-digest/a.b.md", "ab", T + 20);
  // With nothing before the hyphen the name is not split into kind and date; the whole stem
  // becomes the kind.
  h.file("korvanex-digest/-2024-05-13.md", "x", T + 10);
  h.file("korvanex-digest/ancient.md", "eski", -5);
  h.file("outside/secret.md", "gizli", T + 5);
  // The listing shows the target's size and time (5 bytes, T + 5 s), while reading through the
  // link is refused because the target lies outside the folder.
  h.link("korvanex-digest/link.md", h.home() / "outside/secret.md");
  h.link("korvanex-digest/alias.md", "2024-05-13.md");
  h.link("korvanex-digest/dangling.md", "nowhere.md");
  // Not listed:
  h.file("korvanex-digest/README.MD", "r");
  h.file("korvanex-digest/notes.txt", "t");
  h.file("korvanex-digest/.md", "hidden, no extension");
  h.file("korvanex-digest/2024-05/old/x.md", "too deep");
  h.file("korvanex-digest/2024-5/y.md", "bad month");
  h.file("korvanex-digest/archive/z.md", "other folder");
  h.file("korvanex-digest/ops/deeper/w.md", "too deep");
  h.file("korvanex-digest/\xFF-2024-01-01.md", "not UTF-8");
  h.dir("korvanex-digest/folder.md");
  // Only the content is invalid, not the name, so the file is listed and the error comes on
  // reading.
  h.file("korvanex-digest/bad-utf8.md", "\xC3\x28", T);
  h.file(".bashrc", "secret shell");
  h.file("korvanex-digest-old/x.md", "sibling folder");
  // A plain blocking open of a FIFO waits for a writer, so a reader that did so would hang the
  // test rather than fail it.
  if (mkfifo((h.digest() / "fifo.md").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
}

TEST(Briefings, ListsByNamingRulesNewestFirst) {
  TempHome h;
  build_digest(h);
  // Times are expected in whole milliseconds: T plus 123456789 ns gives ms + 123, and the -5 s of
  // ancient.md becomes 0.
  const uint64_t ms = uint64_t(T) * 1000;
  // Dated entries come first, the highest date on top. Equal dates fall back to the modification
  // time, so finance (T + 10 s) precedes the weekly file (T + 0.123 s). Undated entries follow,
  // newest first. A file in a month folder gets the first of that month, 2024-05 giving
  // 2024-05-01.
  const std::vector<Briefing> expected = {
      {"2024-13-45.md", "weekly", "2024-13-45", "", ms, 14},
      {"daily-ops-2024-05-14.md", "daily-ops", "2024-05-14", "", ms - 50000, 1},
      {"ops/finance-2024-05-13.md", "finance", "2024-05-13", "", ms + 10000, 6},
      {"2024-05-13.md", "weekly", "2024-05-13", "", ms + 123, 7},
      {"2024-05/report.md", "customer-reports", "2024-05-01", "report", ms, 1},
      {"2024-04/Firma A.md", "customer-reports", "2024-04-01", "Firma A", ms, 14},
      {"notes.md", "notes", "", "", ms + 30000, 6},
      {"a.b.md", "a.b", "", "", ms + 20000, 2},
      {"-2024-05-13.md", "-2024-05-13", "", "", ms + 10000, 1},
      {"link.md", "link", "", "", ms + 5000, 5},
      {"alias.md", "alias", "", "", ms + 123, 7},
      {"bad-utf8.md", "bad-utf8", "", "", ms, 2},
      {"ancient.md", "ancient", "", "", 0, 4},
  };
  const auto listed = list_briefings_in(h.home());
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(listed[i], expected[i]) << i;
}

TEST(Briefings, JsonKeysInOrder) {
  const Json j = Briefing{"ops/a-2024-05-13.md", "a", "2024-05-13", "", 5, 6};
  EXPECT_EQ(j.dump(), R"({"id":"ops/a-2024-05-13.md","kind":"a","date":"2024-05-13",)"
                      R"("label":"","modified_ms":5,"size_bytes":6})");
}

TEST(Briefings, ListUsesHomeAndIsEmptyWithoutFolder) {
  TempHome h;
  melvora::testing::ScopedEnv scoped("HOME", h.home().string());
  EXPECT_TRUE(list_briefings().empty());
  h.file("korvanex-digest/2024-05-13.md", "x");
  // The file was added after the first call, so a cached empty result would fail here.
  ASSERT_EQ(list_briefings().size(), 1u);
  EXPECT_EQ(list_briefings()[0].kind, "weekly");
}

struct ReadCase {
  std::string id;
  Result<std::string> expected;
};

TEST(Briefings, ReadChecksInOrder) {
  TempHome h;
  build_digest(h);
  melvora::testing::ScopedEnv scoped("HOME", h.home().string());
  const ReadCase cases[] = {
      {"2024-05-13.md", "# Hafta"},
      {"ops/finance-2024-05-13.md", "finans"},
      {"2024-04/Firma A.md", "Firma A raporu"},
      {"ops/../2024-05-13.md", "# Hafta"},
      {"alias.md", "# Hafta"},  // a link that stays inside
      {"../.bashrc", fail("Geçersiz brifing yolu")},
      {"../outside/secret.md", fail("Geçersiz brifing yolu")},
      {"link.md", fail("Geçersiz brifing yolu")},
      {(h.home() / "outside/secret.md").string(), fail("Geçersiz brifing yolu")},
      {"../korvanex-digest-old/x.md", fail("Geçersiz brifing yolu")},
      {"ops/missing.md", fail("Brifing dosyası bulunamadı")},
      {"dangling.md", fail("Brifing dosyası bulunamadı")},
      {std::string("2024-05-13.md\0/../../.bashrc", 27), fail("Brifing dosyası bulunamadı")},
      {"notes.txt", fail("Yalnız Markdown brifingler okunabilir")},
      {"README.MD", fail("Yalnız Markdown brifingler okunabilir")},
      {"", fail("Yalnız Markdown brifingler okunabilir")},
      {"bad-utf8.md", fail("Brifing okunamadı: dosya geçerli UTF-8 metni değil")},
      {"folder.md", fail("Brifing okunamadı: Is a directory")},
      {"fifo.md", fail("Brifing okunamadı: Invalid argument")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_briefing(c.id), c.expected) << c.id;
}

TEST(Briefings, ReadWithoutHomeOrFolder) {
  TempHome h;
  h.file("elsewhere.md", "x");
  EXPECT_EQ(read_briefing_in(std::nullopt, "a.md"), fail("Ana dizin bulunamadı"));
  EXPECT_EQ(read_briefing_in(h.home(), "a.md"), fail("Brifing dosyası bulunamadı"));
  // An absolute id resolves without the folder, so the folder check is the one that fails.
  EXPECT_EQ(read_briefing_in(h.home(), (h.home() / "elsewhere.md").string()),
            fail("Brifing klasörü bulunamadı"));
}

TEST(Briefings, ReadRefusesFilesOverTheCap) {
  TempHome h;
  h.dir("korvanex-digest");
  struct Case {
    const char* name;
    uint64_t size;
    std::string error;  // empty: read
  };
  // One byte over the cap still prints as 8,0 MB because one decimal can't show it. 9u << 20 is
  // 9437184 bytes and prints as 9,0, so a megabyte is 1048576 bytes here.
  const Case cases[] = {
      {"at-cap.md", kMaxBriefingBytes, ""},
      {"one-over.md", kMaxBriefingBytes + 1, "Brifing çok büyük (8,0 MB); en fazla 8,0 MB okunabilir"},
      {"huge.md", 9u << 20, "Brifing çok büyük (9,0 MB); en fazla 8,0 MB okunabilir"},
  };
  for (const auto& c : cases) {
    // resize_file needs an existing file, so an empty one is created first.
    std::ofstream(h.digest() / c.name).close();
    fs::resize_file(h.digest() / c.name, c.size);  // sparse: no 9 MB written
    auto r = read_briefing_in(h.home(), c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      // The sparse file reads back as zero bytes, which are valid UTF-8, so the text check does
      // not reject it.
      EXPECT_EQ(r->size(), c.size);
    } else {
      EXPECT_EQ(r, fail(c.error)) << c.name;
    }
  }
}

}  // namespace
}  // namespace melvora::briefings
