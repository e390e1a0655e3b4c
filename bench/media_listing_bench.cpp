// Listing a synthetic card of 10 000 media files, warm cache. Goal: under 15 ms per call.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "file_ops/media_listing.h"

namespace {

namespace fs = std::filesystem;
using melvora::file_ops::detect_media_roots;
using melvora::file_ops::list_media_files;

// Set once in main before the benchmarks run; they read the card's path from here, so the cost of
// building the card stays out of their times.
std::string g_card;

void touch(const fs::path& p, off_t size) {
  // ftruncate sets the length without writing data, so where the file system supports holes, the
  // card's gigabytes of nominal size take up little real space.
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    std::perror(p.c_str());
    std::exit(1);
  }
  close(fd);
}

// 5 000 clips in nested folders below PRIVATE/M4ROOT/CLIP, each with an XML sidecar, and 5 000
// photos (JPG + ARW pairs) in 20 DCIM folders, plus hidden clutter: 10 000 media files in all.
std::string make_card() {
  // mkdtemp replaces the six X characters in place, so it needs this writable string rather than a
  // temporary.
  std::string tmpl = (fs::temp_directory_path() / "melvora-bench-card-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::exit(1);
  const fs::path card = tmpl;
  for (int group = 0; group < 10; ++group) {
    for (int sub = 0; sub < 5; ++sub) {
      const fs::path dir = card / "PRIVATE/M4ROOT/CLIP" / ("G" + std::to_string(group)) /
                           ("S" + std::to_string(sub));
      fs::create_directories(dir);
      for (int i = 0; i < 100; ++i) {
        // Each clip gets its own number across all folders: group 3, sub 2, i 7 gives C3207.
        const std::string stem = "C" + std::to_string(group * 1000 + sub * 100 + i);
        touch(dir / (stem + ".MP4"), 1 << 20);
        touch(dir / (stem + "M01.XML"), 512);
      }
    }
  }
  for (int folder = 0; folder < 20; ++folder) {
    const fs::path dir = card / "DCIM" / (std::to_string(100 + folder) + "MSDCF");
    fs::create_directories(dir);
    for (int i = 0; i < 125; ++i) {
      // Numbers go on from folder to folder, so folder 3, i 7 gives DSC3007; JPG and ARW share the
      // stem and form a pair.
      const std::string stem = "DSC" + std::to_string(folder * 1000 + i);
      touch(dir / (stem + ".JPG"), 1 << 18);
      touch(dir / (stem + ".ARW"), 1 << 22);
    }
    touch(dir / ".DS_Store", 10);
  }
  // Hidden files with a media extension: if the listing took them in, the count would exceed 10
  // 000 and the check in BM_ListMediaFiles would fail.
  fs::create_directories(card / ".Trashes/501");
  for (int i = 0; i < 100; ++i) touch(card / ".Trashes/501" / ("x" + std::to_string(i) + ".JPG"), 1);
  return card.string();
}

void BM_ListMediaFiles(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    auto files = list_media_files(g_card);
    n = files.size();
    benchmark::DoNotOptimize(files);
  }
  // Checked outside the timed loop, on the count of the last pass.
  if (n != 10000) state.SkipWithError("unexpected file count");
  state.counters["files"] = static_cast<double>(n);
}
BENCHMARK(BM_ListMediaFiles)->Unit(benchmark::kMillisecond);

// The same listing written as the command's answer text.
void BM_ListMediaFilesJson(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    auto json = melvora::file_ops::list_media_files_json(g_card);
    n = json.text.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(n);
}
BENCHMARK(BM_ListMediaFilesJson)->Unit(benchmark::kMillisecond);

void BM_DetectMediaRoots(benchmark::State& state) {
  uint64_t n = 0;
  for (auto _ : state) {
    auto roots = detect_media_roots(g_card);
    // Reset in each pass, so that the sum covers one call; otherwise two passes would already give
    // 20 000 and fail the check below.
    n = 0;
    for (const auto& r : roots) n += r.file_count;
    benchmark::DoNotOptimize(roots);
  }
  if (n != 10000) state.SkipWithError("unexpected file count");
  state.counters["files"] = static_cast<double>(n);
}
BENCHMARK(BM_DetectMediaRoots)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The card must exist before RunSpecifiedBenchmarks, which is where the registered functions
  // run.
  g_card = make_card();
  list_media_files(g_card);  // warm the caches once before timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up leaves the exit status at 0.
  fs::remove_all(g_card, ec);
  return 0;
}
