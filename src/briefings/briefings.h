#pragma once
// Markdown briefings that other tools drop into ~/korvanex-digest: listed with a kind, a date and
// a label taken from where they lie and how they are named, and read back one at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace melvora::briefings {

inline constexpr const char* kBriefingFolder = "korvanex-digest";
// Largest briefing read_briefing hands out (it runs on the GUI thread).
inline constexpr uint64_t kMaxBriefingBytes = 8u << 20;

struct Briefing {
  std::string id;  // path relative to the briefing folder, "/"-separated
  std::string kind;
  std::string date;   // YYYY-MM-DD or empty
  std::string label;  // file stem of customer reports, else empty
  uint64_t modified_ms = 0;
  uint64_t size_bytes = 0;
  bool operator==(const Briefing&) const = default;
};

inline void to_json(Json& j, const Briefing& b) {
  j = Json{{"id", b.id},       {"kind", b.kind},
           {"date", b.date},   {"label", b.label},
           {"modified_ms", b.modified_ms}, {"size_bytes", b.size_bytes}};
}

// Newest first (date descending, then modification time), undated last. Never fails: anything
// that can't be read contributes nothing. Main thread: a directory listing and a stat per file.
std::vector<Briefing> list_briefings();
std::vector<Briefing> list_briefings_in(const std::filesystem::path& home);

// The text of one briefing; refuses any id that resolves outside the briefing folder.
Result<std::string> read_briefing(const std::string& id);
Result<std::string> read_briefing_in(const std::optional<std::filesystem::path>& home,
                                     const std::string& id);

}  // namespace melvora::briefings
