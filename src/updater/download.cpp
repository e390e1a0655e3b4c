#include "updater/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace melvora::updater {
namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::string os_error(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

CurlPtr make_handle(const std::string& url, const HttpOptions& options) {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CurlPtr h(ready ? curl_easy_init() : nullptr, curl_easy_cleanup);
  if (!h) return h;
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  // Only the web's own schemes, also after a redirect: no file://, no other protocols.
  curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h.get(), CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "korvanex-desktop-updater");
  return h;
}

struct MemorySink {
  std::string body;
  bool too_large = false;
};

size_t to_memory(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<MemorySink*>(user);
  if (sink->body.size() + size * n > (1u << 20)) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, size * n);
  return size * n;
}

struct FileSink {
  CURL* handle = nullptr;
  int fd = -1;
  std::filesystem::path folder;
  const DownloadListener* listener = nullptr;
  bool started = false;
  std::optional<uint64_t> length;
  uint64_t received = 0;
  std::string error;  // set when we stopped the transfer ourselves

  void start() {
    if (started) return;
    started = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) length = static_cast<uint64_t>(announced);
    (*listener)({DownloadEvent::Kind::Started, length, 0});
  }
};

bool enough_space(const std::filesystem::path& folder, uint64_t bytes) {
  struct statvfs fs{};
  if (::statvfs(folder.c_str(), &fs) != 0) return true;  // unknown: let the writes tell
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= bytes;
}

size_t to_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  if (!sink->started) {
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->error = "Güncelleme paketi indirilemedi (HTTP " + std::to_string(status) + ")";
      return 0;
    }
    sink->start();
    if (sink->length && !enough_space(sink->folder, *sink->length)) {
      sink->error = kNoSpace;
      return 0;
    }
  }
  const size_t total = size * n;
  size_t done = 0;
  while (done < total) {
    const ssize_t w = ::write(sink->fd, data + done, total - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      sink->error = errno == ENOSPC || errno == EDQUOT ? std::string(kNoSpace)
                                                       : "Güncelleme paketi yazılamadı: " + os_error(errno);
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  sink->received += total;
  (*sink->listener)({DownloadEvent::Kind::Progress, std::nullopt, total});
  return total;
}

}  // namespace

Result<HttpAnswer> http_get(const std::string& url, const HttpOptions& options) {
  CurlPtr h = make_handle(url, options);
  if (!h) return fail(kUnreachable);
  MemorySink sink;
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, to_memory);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, options.connect_timeout_seconds * 2);
  const CURLcode rc = curl_easy_perform(h.get());
  if (sink.too_large) return fail("Güncelleme sunucusunun yanıtı çok büyük");
  if (rc != CURLE_OK) return fail(std::string(kUnreachable) + ": " + curl_easy_strerror(rc));
  HttpAnswer answer;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

Status download_file(const std::string& url, const std::filesystem::path& target,
                     const DownloadListener& on_event, const HttpOptions& options) {
  CurlPtr h = make_handle(url, options);
  if (!h) return fail(kUnreachable);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Güncelleme paketi için dosya açılamadı: " + os_error(errno));

  FileSink sink;
  sink.handle = h.get();
  sink.fd = fd;
  sink.folder = target.parent_path();
  sink.listener = &on_event;
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(h.get());

  auto abandon = [&](std::string message) -> Status {
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return fail(std::move(message));
  };
  if (!sink.error.empty()) return abandon(sink.error);
  if (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_OPERATION_TIMEDOUT) {
    const std::string detail = sink.length ? std::to_string(*sink.length) + " baytın " +
                                                 std::to_string(sink.received) + " baytı alındı"
                                           : std::to_string(sink.received) + " bayt alındı";
    return abandon(std::string(kCutShort) + ": " + detail);
  }
  if (rc != CURLE_OK) return abandon(std::string(kUnreachable) + ": " + curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    return abandon("Güncelleme paketi indirilemedi (HTTP " + std::to_string(status) + ")");
  // A body-less answer still gets its Started, so listeners always see the full sequence.
  sink.start();
  if (sink.length && sink.received != *sink.length)
    return abandon(std::string(kCutShort) + ": " + std::to_string(*sink.length) + " baytın " +
                   std::to_string(sink.received) + " baytı alındı");
  if (::fsync(fd) != 0) {
    const int err = errno;
    return abandon(err == ENOSPC || err == EDQUOT ? std::string(kNoSpace)
                                                   : "Güncelleme paketi yazılamadı: " + os_error(err));
  }
  if (::close(fd) != 0) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return fail("Güncelleme paketi yazılamadı: " + os_error(errno));
  }
  on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
  return {};
}

}  // namespace melvora::updater
