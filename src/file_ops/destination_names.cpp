/*
 * Chooses the names that files and folders get at a destination, and moves finished temporary
 * files onto them. already_present and unique_destination count through the same series (name,
 * name_2, name_3), so a copy that was stored under a numbered name is found again later.
 * temporary_path and is_leftover_part_name share one name pattern and have to change together. A
 * name from unique_destination is not reserved, so place_file renames without replacing and picks
 * another if the name was taken in between.
 */
#include "file_ops/destination_names.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <random>
#include <vector>

#include "core/utf8.h"
#include "file_ops/content_digest.h"
#include "file_ops/hashed_copy.h"
#include "file_ops/owned_fd.h"
#include "file_ops/path_parts.h"

namespace melvora::file_ops {

namespace {

// Reads up to `want` bytes at `offset`, fewer only at end of file.
bool read_window(FileIo& io, int fd, uint64_t offset, uint64_t want, std::string& out) {
  // pread may return less than asked, so the loop continues from `got` until the window is full or
  // the file ends. The final resize cuts off the unread rest, which would otherwise compare as
  // zero bytes.
  out.resize(want);
  uint64_t got = 0;
  while (got < want) {
    ssize_t r = io.pread(fd, out.data() + got, want - got, static_cast<off_t>(offset + got));
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  out.resize(got);
  return true;
}

struct FileWindows {
  std::string head, tail;
};

bool read_windows(FileIo& io, const std::string& path, FileWindows& out) {
  int fd = io.open_read(path);
  if (fd < 0) return false;
  OwnedFd guard(io, fd);
  FileStat st;
  if (io.fstat(fd, st) < 0) return false;
  // Limiting the window to the file size keeps `st.size - window` from going below zero. With 64
  // KiB windows, a 100 KiB file gives bytes 0-64 KiB and 36-100 KiB, which overlap and cover it
  // whole; in a 10 KiB file both windows are the entire file.
  const uint64_t window = std::min(st.size, kPresenceWindow);
  return read_window(io, fd, 0, window, out.head) &&
         read_window(io, fd, st.size - window, window, out.tail);
}

// Same size, same first and last 64 KiB: a cheap and sufficient sign of an earlier copy.
bool identical(FileIo& io, const std::string& candidate, uint64_t expected_size,
               const std::string& source_path, bool by_digest) {
  // The tests run from cheap to expensive: size, then the two windows, then the full digests if
  // asked for. Any failure to stat or read answers false, so a doubtful file counts as not yet
  // copied.
  FileStat st;
  if (io.stat(candidate, st) < 0 || !st.regular) return false;
  if (st.size != expected_size) return false;
  // A name that leads back to the source itself (a link to the card's file, a folder linked
  // into the card) is no earlier copy: the card would still hold the only one.
  FileStat source_st;
  if (io.stat(source_path, source_st) == 0 && same_file(st, source_st)) return false;
  FileWindows src, dst;
  if (!read_windows(io, source_path, src) || !read_windows(io, candidate, dst)) return false;
  if (src.head != dst.head || src.tail != dst.tail) return false;
  if (!by_digest) return true;
  // Head and tail say nothing of the middle: a clip of the same size that differs there would be
  // skipped and never copied.
  auto a = disk_digest(io, source_path, "");
  if (!a) return false;
  auto b = disk_digest(io, candidate, "");
  return b && *a == *b;
}

// Stem "IMG", extension ".JPG" and 2 give "IMG_2.JPG". The extension must bring its own dot, as
// none is added here.
std::string numbered(const NameParts& parts, uint64_t n) {
  return parts.stem + "_" + std::to_string(n) + parts.ext;
}

// The code points with the Unicode White_Space property. Zero width space (U+200B) does not have
// it and is therefore kept.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Byte position and byte length of a decoded character, so that trimming can cut the original text
// between characters.
struct CodeUnit {
  size_t begin, len;
  char32_t cp;
};

std::vector<CodeUnit> code_points(std::string_view s) {
  std::vector<CodeUnit> out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const char32_t cp = decode_code_point(s, i, len);
    out.push_back({i, len, cp});
    i += len;
  }
  return out;
}

// Windows device names, compared without regard to ASCII case and only as a whole: "com1" matches,
// "COM10" does not.
bool is_reserved_device(std::string_view base) {
  static constexpr std::array<std::string_view, 22> kNames = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::string upper(base);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::find(kNames.begin(), kNames.end(), upper) != kNames.end();
}

}  // namespace

// The result is a view into `s` and must not outlive it. For a no-break space (2 bytes), a space,
// "Ada" and a space, the first kept character begins at byte 3 and the last at byte 5, so the
// length is 5 + 1 - 3 = 3.
std::string_view trim_white_space(std::string_view s) {
  auto cps = code_points(s);
  size_t first = 0, last = cps.size();
  while (first < last && is_white_space(cps[first].cp)) ++first;
  while (last > first && is_white_space(cps[last - 1].cp)) --last;
  if (first == last) return {};
  return s.substr(cps[first].begin, cps[last - 1].begin + cps[last - 1].len - cps[first].begin);
}

// Rejects names that would point to the folder itself, its parent or a path below it once joined,
// and names that a C string would cut short at a NUL.
bool usable_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// "a/b: c. " becomes "a_b_ c", and "con.txt" becomes "con_.txt". Input of nothing but dots and
// blanks gives an empty string, so ".." cannot survive as a folder name.
std::string sanitize_name(std::string_view input) {
  std::string_view s = trim_white_space(input);
  // Trailing dots and blanks are dropped (a folder "x." is awkward on many systems).
  {
    auto cps = code_points(s);
    // Dots and blanks go in one loop because they can alternate, as in "x. .".
    size_t last = cps.size();
    while (last > 0 && (is_white_space(cps[last - 1].cp) || cps[last - 1].cp == U'.')) --last;
    s = last == 0 ? std::string_view{} : s.substr(0, cps[last - 1].begin + cps[last - 1].len);
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
                     c == '>' || c == '?' || c == '\\' || c == '|';
    out.push_back(bad ? '_' : c);
  }
  // Only the part before the first dot is tested, since Windows reserves a device name with an
  // extension as well.
  const size_t dot = out.find('.');
  if (is_reserved_device(std::string_view(out).substr(0, dot))) {
    if (dot == std::string::npos) out += "_";
    else out.insert(dot, "_");
  }
  return out;
}

// The random part keeps copies of files with the same name apart. One generator per thread needs
// no lock. The name has at most 1 + 100 + 1 + 16 + 13 = 131 bytes.
std::string temporary_path(const std::string& folder, std::string_view name) {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // Keep the name readable but well inside NAME_MAX, cut on a UTF-8 character boundary.
  size_t keep = std::min<size_t>(name.size(), 100);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
    --keep;
  std::string hidden;
  hidden.reserve(keep + 32);
  hidden.append(".").append(name.substr(0, keep)).append(".").append(hex16(rng())).append(".melvora-part");
  return join_path(folder, hidden);
}

bool is_leftover_part_name(std::string_view n) {
  constexpr std::string_view kSuffix = ".melvora-part";
  constexpr size_t kHex = 16;
  // "." + at least one byte of name + "." + 16 hex + suffix
  if (n.size() < 1 + 1 + 1 + kHex + kSuffix.size() || n.front() != '.' || !n.ends_with(kSuffix))
    return false;
  // The length test above guarantees at least 19 bytes here, so neither index below can go under
  // zero.
  const std::string_view rest = n.substr(0, n.size() - kSuffix.size());
  const std::string_view hex = rest.substr(rest.size() - kHex);
  if (rest[rest.size() - kHex - 1] != '.') return false;
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

size_t remove_leftover_parts(FileIo& io, const std::string& folder) {
  std::error_code ec;
  // Names are gathered first and removed afterwards, because deleting entries during a directory
  // scan can affect what the scan returns.
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_leftover_part_name(name)) names.push_back(std::move(name));
  }
  size_t removed = 0;
  for (const std::string& name : names)
    if (io.remove_unlocked_file(join_path(folder, name), kLeftoverMinAgeSeconds) == 0) ++removed;
  return removed;
}

bool already_present(FileIo& io, const std::string& folder, const std::string& name,
                     uint64_t expected_size, const std::string& source_path, bool by_digest) {
  if (identical(io, join_path(folder, name), expected_size, source_path, by_digest)) return true;
  const NameParts parts = split_name(name);
  // A missing plain name does not end the search, but the first gap in the numbers does: with
  // name_2 present and name_3 absent, only name_2 is compared.
  for (uint64_t n = 2;; ++n) {
    const std::string candidate = join_path(folder, numbered(parts, n));
    FileStat st;
    if (io.stat(candidate, st) < 0) return false;
    if (identical(io, candidate, expected_size, source_path, by_digest)) return true;
  }
}

std::string unique_destination(FileIo& io, const std::string& folder, const std::string& name) {
  // lstat: a dangling link still occupies its name and must not be written through.
  FileStat st;
  std::string path = join_path(folder, name);
  if (io.lstat(path, st) < 0) return path;
  const NameParts parts = split_name(name);
  for (uint64_t n = 2;; ++n) {
    path = join_path(folder, numbered(parts, n));
    if (io.lstat(path, st) < 0) return path;
  }
}

Result<std::string> place_file(FileIo& io, const std::string& temp, const std::string& wanted,
                               const std::string& folder, const std::string& name) {
  std::string target = wanted;
  int r = -EEXIST;
  // Only a taken name is worth another try; any other error ends the loop at once. The limit keeps
  // constant competition for names from looping forever. On failure the temporary file is left
  // where it is.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    r = io.rename_noreplace(temp, target);
    if (r == 0) return target;
    if (r != -EEXIST) break;
    target = unique_destination(io, folder, name);  // someone took the name meanwhile
  }
  return fail("Hedef dosya oluşturulamadı (" + name + "): " + error_text(r));
}

}  // namespace melvora::file_ops
