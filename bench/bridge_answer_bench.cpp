// The host's share of a large bridge answer, piece by piece, for a 10 000-file list: building the
// JSON tree of the records, and writing the answer text the page receives from that tree, as
// nlohmann's dump of a wrapping object and by the bridge's writer. list_media_files itself writes
// its text without a tree (media_listing_bench, BM_ListMediaFilesJson).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/ipc_protocol.h"
#include "file_ops/media_types.h"

namespace {

using melvora::Json;
using melvora::file_ops::MediaFile;

std::vector<MediaFile> card() {
  std::vector<MediaFile> files;
  for (int i = 0; i < 10'000; ++i) {
    const std::string name = "DSC" + std::to_string(10'000 + i).substr(1) + ".JPG";
    files.push_back(MediaFile{name, "/run/media/user/CARD/DCIM/" + std::to_string(100 + i / 500) + "MSDCF/" + name,
                              64, 1'715'000'000u + 3u * i, "photo"});
  }
  return files;
}

void BM_RecordsToJsonTree(benchmark::State& state) {
  const auto files = card();
  for (auto _ : state) benchmark::DoNotOptimize(Json(files));
}
BENCHMARK(BM_RecordsToJsonTree)->Unit(benchmark::kMillisecond);

void BM_AnswerTextByNlohmannDump(benchmark::State& state) {
  const Json tree = card();
  for (auto _ : state)
    benchmark::DoNotOptimize(Json{{"ok", true}, {"value", tree}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}
BENCHMARK(BM_AnswerTextByNlohmannDump)->Unit(benchmark::kMillisecond);

void BM_AnswerTextByBridgeWriter(benchmark::State& state) {
  const Json tree = card();
  for (auto _ : state) benchmark::DoNotOptimize(melvora::ipc::answer_ok(tree));
}
BENCHMARK(BM_AnswerTextByBridgeWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
