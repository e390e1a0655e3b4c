#pragma once
// English diagnostics to standard error, and the crash-report hook for the serious ones.
#include <functional>
#include <string_view>

namespace melvora {

enum class ReportLevel { Warning, Error };

// Writes one line to standard error.
void log_error(std::string_view line);

// Sends "Desktop: ..." texts to crash reporting (a no-op until the app installs a reporter).
void report_message(ReportLevel level, std::string_view text);
void set_report_sink(std::function<void(ReportLevel, std::string_view)> sink);

}  // namespace melvora
