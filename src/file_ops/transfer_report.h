#pragma once
// A self-contained HTML report of a transfer or of a later check of a delivery: Turkish, no
// scripts or outside resources, printable. Written beside the footage under a name the ASC MHL
// history's ignore patterns leave out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace melvora::file_ops {

enum class ReportRowKind { Ok, Skipped, Failed, Warning };

struct ReportRow {
  std::string name;
  uint64_t size = 0;
  std::optional<uint64_t> digest;
  std::string outcome;  // "Kopyalandı", "Zaten vardı, atlandı", "Başarısız: …"
  ReportRowKind kind = ReportRowKind::Ok;
  bool sidecar = false;
};

struct TransferReport {
  std::string title;  // "Aktarım Raporu" or "Teslimat Doğrulama Raporu"
  std::string card_name;
  std::string source;
  std::vector<std::string> destinations;
  std::chrono::system_clock::time_point started{};
  std::chrono::system_clock::time_point finished{};
  uint64_t bytes_moved = 0;  // for the throughput: bytes read (transfer) or hashed (check)
  std::vector<ReportRow> rows;
  std::vector<std::string> notes;  // errors and remarks, shown above the table
  std::string tool;                // "Melvora 1.1.0 (host)"
};

std::string report_html(const TransferReport& report);

// Writes the report into `folder` as "{prefix}_{yyyy-mm-dd}_{hhmmss}Z.html" (a numbered name
// when that is taken), flushed; answers its path.
Result<std::string> write_report(const std::string& folder, const std::string& prefix,
                                 const TransferReport& report);

inline constexpr const char* kTransferReportPrefix = "Aktarim_Raporu";
inline constexpr const char* kVerifyReportPrefix = "Dogrulama_Raporu";

std::string human_size(uint64_t bytes);  // "1,5 GB"

// A path that names an existing report of ours (a regular file, not a link, whose name is that
// of a transfer or check report); "Rapor açılamadı: …" otherwise.
Status check_report_path(const std::string& path);

}  // namespace melvora::file_ops
