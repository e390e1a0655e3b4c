// A streamed response piece: from the server writing it to the calling window's event sink
// (host side of the path; the page's part is the event delivery the command round trip measures).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/http_fetch.h"
#include "support/http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

void StreamedPieceToWindow(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int asked = 0, sent_count = 0, received = 0;
  bool stop = false;
  Clock::time_point sent_at, received_at;
  melvora::testing::HttpServer server([&](melvora::testing::HttpServer::Connection& c) {
    c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (;;) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return stop || asked > sent_count; });
      if (stop) break;
      ++sent_count;
      sent_at = Clock::now();
      lock.unlock();
      c.write("8\r\ndata: x\n\r\n");
    }
    c.write("0\r\n\r\n");
  });
  melvora::ThreadPool async("b-async", 1), blocking("b-block", 1), serial("b-serial", 1);
  melvora::Dispatcher d(async, blocking, serial);
  d.grant_operations({"http.fetch_send"});
  melvora::http::HttpClient client;
  melvora::UiHttp ui(client, {server.origin() + "/*"});
  d.install(melvora::http_commands(ui, [&](const std::string&, const std::string&, const melvora::Json& p) {
    if (p.value("kind", "") != "chunk") return;
    std::lock_guard lock(m);
    ++received;
    received_at = Clock::now();
    cv.notify_all();
  }));
  std::promise<void> head;
  d.dispatch("host:http.fetch_send", {{"url", server.origin() + "/s"}, {"rid", "b"}}, {"main"},
             [&](melvora::Result<melvora::Json>) { head.set_value(); });
  head.get_future().get();
  for (auto _ : state) {
    std::unique_lock lock(m);
    ++asked;
    cv.notify_all();
    cv.wait(lock, [&] { return received == asked; });
    state.SetIterationTime(std::chrono::duration<double>(received_at - sent_at).count());
  }
  {
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  // The response ends; the UI layer must be done with it before it goes away.
  while (ui.running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(StreamedPieceToWindow)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
