/*
 * Writes error lines to stderr and, separately, hands levelled messages to one process-wide sink;
 * messages reported while none is set are dropped.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace melvora {
namespace {
std::mutex g_sink_mutex;
std::function<void(ReportLevel, std::string_view)> g_sink;
}  // namespace

void log_error(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void report_message(ReportLevel level, std::string_view text) {
  std::function<void(ReportLevel, std::string_view)> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    // Copied under the lock but called after it is released, so a sink may itself report or
    // replace the sink without deadlock.
    sink = g_sink;
  }
  if (sink) sink(level, text);
}

void set_report_sink(std::function<void(ReportLevel, std::string_view)> sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

}  // namespace melvora
