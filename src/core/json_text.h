#pragma once
// JSON text written exactly as nlohmann's dump writes it (same escapes, UTF-8 kept as it is), but
// never throwing: bytes that are not valid UTF-8 become U+FFFD. Large answers are written with it
// straight from their records, without building a tree first.
#include <charconv>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace melvora {

// Deeper than any record of ours, shallow enough that walking a value recursively (copying it,
// comparing it, writing it out) can never exhaust a thread's stack.
inline constexpr size_t kMaxJsonDepth = 128;

// Parses `text` as one JSON value, refusing nesting deeper than kMaxJsonDepth while parsing, before
// anything is built that deep. The error says which of the two was wrong.
Result<Json> parse_json(std::string_view text);
inline constexpr const char* kJsonTooDeep = "JSON nested deeper than 128 levels";
inline constexpr const char* kJsonInvalid = "not valid JSON";

// A value already written as JSON text. A large value may be written in a compact form of its own:
// `form` names it (the page bridge expands it by that name) and `expand` turns the parsed compact
// text into the value itself, for callers in this process. Both are empty for plain text.
struct JsonText {
  std::string text;
  std::string_view form;
  Json (*expand)(const Json& compact) = nullptr;
};

// A compact form as a whole, declared beside the writer that produces it: its name, the expander
// for callers in this process, and the page's expander (the source text of a JavaScript function
// from the parsed compact value to the value itself). The page bridge is assembled from the
// page expanders of the forms registered with the command table, so it knows no module's format.
struct CompactForm {
  std::string_view name;
  Json (*expand)(const Json& compact) = nullptr;
  std::string_view page_expander;
};

// The value `t` stands for, whatever form it is written in.
Json json_value(const JsonText& t);

void append_json_string(std::string& out, std::string_view s);
// The inside of a string literal, without its quotes, for text that is already valid UTF-8.
void append_json_escaped(std::string& out, std::string_view text);

template <class N>
void append_json_integer(std::string& out, N n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Walks the value with a stack of its own, so a deep value can't exhaust the thread's stack.
void append_json(std::string& out, const Json& value);

}  // namespace melvora
