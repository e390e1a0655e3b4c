#include "updater/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "http/http_client.h"

namespace melvora::updater {
namespace {

constexpr int kMaxRedirects = 5;
constexpr size_t kMaxAnswer = 1u << 20;

std::string os_error(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

bool is_success(long status) { return status >= 200 && status <= 299; }
bool is_redirect(const http::HttpResponse& head) {
  return head.status >= 300 && head.status <= 399 && head.redirect_url.has_value();
}

http::HttpRequest get_request(const std::string& url, const HttpOptions& options) {
  http::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", "korvanex-desktop-updater"}};
  request.connect_timeout = std::chrono::seconds(options.connect_timeout_seconds);
  request.total_timeout = std::chrono::milliseconds(0);
  request.stall_timeout = std::chrono::seconds(options.stall_seconds);
  // Sizes are counted on the wire, as announced.
  request.decode_content = false;
  return request;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  if (!h || curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto get = [&](CURLUPart part, unsigned flags = 0) -> std::string {
    char* v = nullptr;
    if (curl_url_get(h.get(), part, &v, flags) != CURLUE_OK || !v) return {};
    std::string text(v);
    curl_free(v);
    return text;
  };
  // Credentials in the URL would let a reader take one authority for another.
  if (!get(CURLUPART_USER).empty()) return std::nullopt;
  Origin o{get(CURLUPART_SCHEME), get(CURLUPART_HOST), get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  std::transform(o.scheme.begin(), o.scheme.end(), o.scheme.begin(), ::tolower);
  std::transform(o.host.begin(), o.host.end(), o.host.begin(), ::tolower);
  if (o.scheme.empty() || o.host.empty()) return std::nullopt;
  return o;
}

bool is_loopback(const std::string& host) {
  // 127.x as an address only: a name such as 127.example.com may point anywhere.
  const bool ipv4_literal = host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "[::1]" || (ipv4_literal && host.starts_with("127."));
}

// GET `request`, following up to five redirects, all on the first URL's origin. `handlers` see
// the heads of all hops (their bodies are skipped here) and the body of the final answer. The
// error is the client's text or one of ours; `reached` tells whether a final answer's head came,
// so that a failure after it is a transfer cut short rather than no answer.
Result<http::HttpResponse> get_following(http::HttpRequest request, const HttpOptions& options,
                                         const http::StreamHandlers& handlers, const std::function<bool()>& stop,
                                         bool& reached) {
  reached = false;
  if (auto ok = check_url(request.url, options); !ok) return fail(ok.error());
  const auto origin = origin_of(request.url);
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  bool late = false;
  const auto stop_or_late = [&] {
    if (std::chrono::steady_clock::now() >= deadline) late = true;
    return late || (stop && stop());
  };
  for (int hop = 0;; ++hop) {
    bool redirecting = false;
    http::StreamHandlers hop_handlers;
    hop_handlers.on_head = [&](const http::HttpResponse& head) {
      redirecting = is_redirect(head);
      if (redirecting) return;
      reached = true;
      if (handlers.on_head) handlers.on_head(head);
    };
    hop_handlers.on_body = [&](std::string_view chunk) {
      if (!redirecting && handlers.on_body) handlers.on_body(chunk);
    };
    // The client's own limit backs up the deadline while a connection hangs; a little later, so
    // that the deadline (polled at least once a second) is what ends a trickle.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    request.total_timeout = std::max(left, std::chrono::milliseconds(0)) + std::chrono::seconds(2);
    auto answer = http::perform(request, std::move(hop_handlers), stop_or_late);
    if (!answer && (late || std::chrono::steady_clock::now() >= deadline)) return fail(kTooSlow);
    if (!answer || !is_redirect(*answer)) return answer;
    if (hop == kMaxRedirects) return fail("too many redirects");
    if (origin_of(*answer->redirect_url) != origin) return fail(kForeignRedirect);
    request.url = *answer->redirect_url;
  }
}

// The Content-Length of a head, when it is a plain number.
std::optional<uint64_t> announced_length(const http::HttpResponse& head) {
  const auto value = head.header("content-length");
  if (!value) return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

struct FileSink {
  int fd = -1;
  std::filesystem::path folder;
  const DownloadListener* listener = nullptr;
  const HttpOptions* options = nullptr;
  uint64_t next_space_check = 0;
  long status = 0;
  bool started = false;
  std::optional<uint64_t> length;
  uint64_t received = 0;
  std::string error;  // set when we stopped the transfer ourselves

  void start() {
    if (started) return;
    started = true;
    (*listener)({DownloadEvent::Kind::Started, length, 0});
  }
  void write(std::string_view chunk);
};

bool enough_space(const std::filesystem::path& folder, uint64_t bytes) {
  struct statvfs fs{};
  if (::statvfs(folder.c_str(), &fs) != 0) return true;  // unknown: let the writes tell
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= bytes;
}

std::string too_large(uint64_t max_bytes) {
  constexpr uint64_t mib = 1u << 20;
  return std::string(kTooLarge) + " (en çok " + std::to_string((max_bytes + mib - 1) / mib) + " MiB)";
}

// Free space is looked at again after every this many bytes written.
constexpr uint64_t kSpaceCheckInterval = 1u << 20;

void FileSink::write(std::string_view chunk) {
  if (!error.empty()) return;
  if (!started) {
    if (!is_success(status)) {
      error = "Güncelleme paketi indirilemedi (HTTP " + std::to_string(status) + ")";
      return;
    }
    start();
    if (length && *length > options->max_bytes) {
      error = too_large(options->max_bytes);
      return;
    }
    if (length && !enough_space(folder, *length + options->free_space_reserve)) {
      error = kNoSpace;
      return;
    }
  }
  // Checked as the bytes come: a length may be missing or false.
  if (received + chunk.size() > options->max_bytes) {
    error = too_large(options->max_bytes);
    return;
  }
  if (received >= next_space_check) {
    if (!enough_space(folder, chunk.size() + options->free_space_reserve)) {
      error = kNoSpace;
      return;
    }
    next_space_check = received + kSpaceCheckInterval;
  }
  size_t done = 0;
  while (done < chunk.size()) {
    const ssize_t w = ::write(fd, chunk.data() + done, chunk.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error = errno == ENOSPC || errno == EDQUOT ? std::string(kNoSpace)
                                                 : "Güncelleme paketi yazılamadı: " + os_error(errno);
      return;
    }
    done += static_cast<size_t>(w);
  }
  received += chunk.size();
  (*listener)({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
}

// Our own refusals pass through as they are; the client's texts get our prefix.
bool is_ours(const std::string& error) {
  return error == kTooSlow || error == kForeignRedirect || error.starts_with(kInsecureUrl);
}

}  // namespace

Status check_url(const std::string& url, const HttpOptions& options) {
  const auto o = origin_of(url);
  if (o && o->scheme == "https") return {};
  if (o && o->scheme == "http" && options.allow_loopback_http && is_loopback(o->host)) return {};
  return fail(kInsecureUrl);
}

Result<HttpAnswer> http_get(const std::string& url, const HttpOptions& given) {
  // A small answer: its whole exchange gets twice the connect time, not the download's hour.
  HttpOptions options = given;
  options.deadline = std::min(options.deadline, std::chrono::seconds(options.connect_timeout_seconds * 2));
  http::HttpRequest request = get_request(url, options);
  std::string body;
  bool too_large = false;
  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::HttpResponse&) { body.clear(); };
  handlers.on_body = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxAnswer) {
      too_large = true;
      return;
    }
    body.append(chunk);
  };
  bool reached = false;
  auto answer = get_following(std::move(request), options, handlers, [&] { return too_large; }, reached);
  if (too_large) return fail("Güncelleme sunucusunun yanıtı çok büyük");
  if (!answer && answer.error() == kTooSlow) return fail(std::string(kUnreachable) + ": yanıt zamanında gelmedi");
  if (!answer) return fail(is_ours(answer.error()) ? answer.error() : std::string(kUnreachable) + ": " + answer.error());
  return HttpAnswer{answer->status, std::move(body)};
}

Status download_file(const std::string& url, const std::filesystem::path& target,
                     const DownloadListener& on_event, const HttpOptions& options,
                     const std::function<bool()>& cancelled) {
  // Refused before a file or a connection exists.
  if (auto ok = check_url(url, options); !ok) return ok;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Güncelleme paketi için dosya açılamadı: " + os_error(errno));

  FileSink sink;
  sink.fd = fd;
  sink.folder = target.parent_path();
  sink.listener = &on_event;
  sink.options = &options;
  bool was_cancelled = false;
  http::StreamHandlers handlers;
  handlers.on_head = [&](const http::HttpResponse& head) {
    sink.status = head.status;
    sink.length = announced_length(head);
  };
  handlers.on_body = [&](std::string_view chunk) { sink.write(chunk); };
  bool reached = false;
  auto answer = get_following(get_request(url, options), options, handlers, [&] {
    if (cancelled && cancelled()) was_cancelled = true;
    return was_cancelled || !sink.error.empty();
  }, reached);

  auto abandon = [&](std::string message) -> Status {
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return fail(std::move(message));
  };
  auto cut_short = [&] {
    const std::string detail = sink.length ? std::to_string(*sink.length) + " baytın " +
                                                 std::to_string(sink.received) + " baytı alındı"
                                           : std::to_string(sink.received) + " bayt alındı";
    return abandon(std::string(kCutShort) + ": " + detail);
  };
  if (!sink.error.empty()) return abandon(sink.error);
  if (was_cancelled) return abandon(kCancelled);
  if (!answer && is_ours(answer.error())) return abandon(answer.error());
  // Broken after the answer began (closed early, a stall, a read error): cut short.
  if (!answer && reached && is_success(sink.status)) return cut_short();
  if (!answer) return abandon(std::string(kUnreachable) + ": " + answer.error());
  if (!is_success(answer->status))
    return abandon("Güncelleme paketi indirilemedi (HTTP " + std::to_string(answer->status) + ")");
  // A body-less answer still gets its Started, so listeners always see the full sequence.
  sink.start();
  if (sink.length && sink.received != *sink.length) return cut_short();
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
