#pragma once
// ASC Media Hash List (version 2) histories: the `ascmhl/` folder of a delivered folder, with one
// numbered generation file per transfer or check and the chain file that holds each
// generation's own C4 hash. A history is only ever added to: a new generation file is created
// exclusively, and the chain file gains one entry while the earlier entries stay as they were.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace melvora::file_ops {

inline constexpr std::string_view kMhlFolder = "ascmhl";
inline constexpr std::string_view kMhlChainFile = "ascmhl_chain.xml";

// "original": the first hash of a file in this history (taken while it was copied and confirmed
// by reading the copy back); "verified": a later hash that matched the one recorded before;
// "failed": a later hash that did not.
enum class MhlAction { Original, Verified, Failed };
enum class MhlProcess { Transfer, InPlace };

std::string_view mhl_action_name(MhlAction a);

struct MhlHash {
  std::string path;  // relative to the history's folder, '/' between levels
  uint64_t size = 0;
  std::optional<int64_t> mtime_s;  // last modification, seconds since the epoch
  std::optional<uint64_t> xxh3;    // absent when an entry read from elsewhere has no xxh3
  MhlAction action = MhlAction::Original;
  std::chrono::system_clock::time_point hash_date{};
};

struct MhlCreator {
  std::string tool = "Melvora";
  std::string tool_version;
  std::string hostname;  // empty: this machine's
  std::string comment;
  std::chrono::system_clock::time_point creation_date{};
};

struct MhlGeneration {
  int number = 0;         // filled in when written or read
  std::string file_name;  // likewise
  MhlCreator creator;
  MhlProcess process = MhlProcess::Transfer;
  std::vector<std::string> ignore;
  std::vector<MhlHash> hashes;
};

struct MhlChainLink {
  int number = 0;
  std::string path;  // the generation's file name inside ascmhl/
  std::string c4;
};

struct MhlHistory {
  std::vector<MhlGeneration> generations;  // ascending numbers
  std::vector<MhlChainLink> chain;

  bool empty() const { return generations.empty(); }
  // The newest entry for `path` that carries an xxh3 and is not a failure, if any.
  const MhlHash* latest(std::string_view path) const;
  // Every path the history lists, once, in first-seen order.
  std::vector<std::string> listed_paths() const;
  // The newest generation's patterns, or the defaults when there is none.
  std::vector<std::string> ignore_patterns() const;
};

// The patterns every generation of ours records: the history itself, desktop litter and the
// reports written beside the footage.
std::vector<std::string> default_ignore_patterns();

// Reads the history of `root` (an empty history when it has none). A generation file or chain
// file that cannot be read or parsed fails with a Turkish message.
Result<MhlHistory> read_mhl_history(const std::string& root);

// Problems of the chain: links whose file is missing or whose C4 differs, and generation files
// the chain does not name. Empty when everything matches.
std::vector<std::string> check_mhl_chain(const std::string& root, const MhlHistory& history);

// Adds `gen` as the next generation of `root`'s history (number and file name filled in) and
// extends the chain; both files are flushed to the device. Answers the new file's path.
Result<std::string> append_mhl_generation(const std::string& root, MhlGeneration& gen);

// Parts, exposed for tests.
std::string mhl_generation_xml(const MhlGeneration& gen);
std::string mhl_chain_xml(const std::vector<MhlChainLink>& chain);
std::string mhl_generation_file_name(int number, std::string_view folder_name,
                                     std::chrono::system_clock::time_point when);
std::string c4_id(std::string_view bytes);  // SMPTE ST 2114 C4 ID (SHA-512, base 58)
std::string iso_utc(std::chrono::system_clock::time_point t);  // 2026-12-17T15:44:55Z
// Whether `rel_path` (a file, or a folder when `is_dir`) is left out by the patterns: a pattern
// without '/' matches a name at any level, one with '/' the path from the root, and a trailing
// '/' limits it to folders. Shell wildcards as in fnmatch.
bool mhl_ignored(const std::vector<std::string>& patterns, std::string_view rel_path, bool is_dir);

}  // namespace melvora::file_ops
