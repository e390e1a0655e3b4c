#pragma once
// The HTTP side of the sign-in callback: reading the request head, matching the callback
// target, decoding its query and the three fixed responses. Pure functions, no sockets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace melvora::auth_server {

inline constexpr std::string_view kCallbackPath = "/auth/callback";

// `code` and `state` of a callback; empty means the query carried no non-empty value.
struct CallbackQuery {
  std::string code;
  std::string state;
};

// The request line and header lines, fed as the bytes arrive. Header lines are discarded; the
// head ends at the first empty line ("\n" or "\r\n") or at the end of the stream.
class RequestHead {
 public:
  // Takes more bytes; false once the head exceeds `limit` bytes without being complete.
  bool feed(std::string_view bytes, std::size_t limit);
  // The peer closed its side: whatever was read of the request line is the request line.
  void finish_at_eof();
  bool complete() const { return complete_; }
  const std::string& request_line() const { return request_line_; }

 private:
  std::string pending_;  // the current, unterminated line
  std::string request_line_;
  std::size_t total_ = 0;
  bool have_request_line_ = false;
  bool complete_ = false;
};

// First and second whitespace-separated words of the request line (empty when missing).
struct RequestLine {
  std::string method;
  std::string target;
};
RequestLine split_request_line(std::string_view line);

// The target read as a path of http://127.0.0.1: nullopt unless its path, after the usual
// dot-segment and backslash normalisation, is exactly the callback path.
std::optional<CallbackQuery> parse_callback_target(std::string_view target);

// application/x-www-form-urlencoded value: '+' is a space, then %XX, then lossy UTF-8.
std::string form_decode(std::string_view text);

// The query's last non-empty `code` and `state`; other names are ignored.
CallbackQuery parse_callback_query(std::string_view query);

// Status line, the four fixed headers in order, an empty line and the body.
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body);

std::string_view success_page();
std::string success_response();
std::string not_found_response();
std::string method_not_allowed_response();

}  // namespace melvora::auth_server
