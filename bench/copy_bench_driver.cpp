// Runs the copy engine once over every file below a folder, as one assignment, and prints the
// wall time. Driven by copy_bench.sh, which compares it with cp + sync + a cold re-read, and by
// copy_backup_bench.sh, which passes a backup base folder as the optional fifth argument.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_ops/copy_engine.h"
#include "file_ops/media_kind.h"

namespace fs = std::filesystem;
using namespace melvora;

namespace {
class CountingSink : public EventSink {
 public:
  void emit(std::string_view, const Json&) override { ++events; }
  size_t events = 0;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr,
                 "usage: %s <card folder> <base folder> <keep 0|1> <verify 0|1> [backup base folder]\n",
                 argv[0]);
    return 2;
  }
  file_ops::CopyOptions options;
  if (argc == 6) options.backup_base_path = argv[5];
  std::vector<file_ops::MediaFile> files;
  for (auto& e : fs::recursive_directory_iterator(argv[1])) {
    // What the listing hands over: media files only; their sidecars travel on their own.
    if (!e.is_regular_file() || !file_ops::is_media_file(e.path().filename().string())) continue;
    file_ops::MediaFile f;
    f.name = e.path().filename().string();
    f.path = e.path().string();
    f.size = e.file_size();
    f.kind = std::string(file_ops::media_kind(f.name));
    files.push_back(f);
  }
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  file_ops::CopyAssignment a{"Bench", "Run", "250101", "Card", argv[2], 0, files.size() - 1};
  file_ops::CopyEngine engine;
  CountingSink sink;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = engine.copy_assignments(sink, files, {a}, argv[3][0] == '1', argv[4][0] == '1', options);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r || r->empty() || !(*r)[0].success || ((*r)[0].backup && !(*r)[0].backup->success)) {
    std::fprintf(stderr, "transfer failed: %s\n", r ? Json((*r)[0]).dump().c_str() : r.error().c_str());
    return 1;
  }
  std::printf("%.3f %zu %zu\n", s, files.size(), sink.events);
  return 0;
}
