#pragma once
// The page-to-host message protocol, apart from WebKit: the page's bridge script, parsing a
// request, building the answer text, and the script that delivers an event. Every text handed to the page is valid UTF-8:
// bytes from the system (headers, file names) that are not become U+FFFD instead of an exception.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/json_text.h"
#include "core/result.h"

namespace melvora::ipc {

// Large enough for a whole card's file list, small enough that a runaway page can't exhaust us.
inline constexpr size_t kMaxMessage = 64u << 20;

struct Invoke {
  std::string cmd;
  Json args;
};
struct Emit {
  std::string event;
  Json payload;
};
using Request = std::variant<Invoke, Emit>;

// {"kind":"invoke","cmd":..,"args":..} or {"kind":"emit","event":..,"payload":..}.
Result<Request> parse_request(std::string_view text);

// JSON text with invalid UTF-8 replaced; never throws.
std::string to_text(const Json& value);

std::string answer_ok(const Json& value);
// The same answer for a value that is already JSON text (written once, never re-parsed).
std::string answer_ok_text(const std::string& value_json);
// The same around a large text, in place: with room reserved beyond it nothing is copied.
std::string answer_ok_text(std::string&& value_json);
// The answer for a value written in a compact form: the form's name goes beside it, and the bridge
// expands the value by it before the page sees it.
std::string answer_ok_text(JsonText&& value);
// A rejection: {"ok":false,"error":{"code":..,"message":..}}; the bridge rejects the page's call
// with an error of that code whose text is the message.
std::string answer_error(const Failure& failure);

// The page side of the bridge for the window `label`, injected before any page script, able to
// expand the answers of the given compact forms.
std::string bridge_script(const std::string& label, std::span<const CompactForm> forms = {});

// The script that hands one event to the page's listeners.
std::string delivery_script(const std::string& event, const std::string& payload_json);

}  // namespace melvora::ipc
