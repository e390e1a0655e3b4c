/*
 * Converts between JSON text and values without letting deep nesting exhaust the stack. Parsing
 * goes through a depth-counting builder that aborts early, while writing walks the tree with an
 * explicit stack and sends keys and strings through the same escaping path. Compact texts are
 * parsed the same way before their expander runs.
 */
#include "core/json_text.h"

#include <stdexcept>
#include <vector>

#include "core/utf8.h"

namespace melvora {

void append_json_string(std::string& out, std::string_view s) {
  std::string repaired;
  for (const char c : s) {
    // Pure ASCII needs no validation; the first byte above 0x7F triggers one check of the whole
    // string, and the loop then ends.
    if (static_cast<unsigned char>(c) < 0x80) continue;
    if (!is_valid_utf8(s)) {
      repaired = utf8_lossy(s);
      // `s` now views `repaired`, which therefore lives outside the loop. The break below matters
      // too, as the loop's iterators still point into the old text.
      s = repaired;
    }
    break;
  }
  out.push_back('"');
  append_json_escaped(out, s);
  out.push_back('"');
}

// Copies runs of plain bytes at once: answers are mostly file names and paths.
void append_json_escaped(std::string& out, std::string_view s) {
  // Start of the plain bytes not yet copied. For a"b, the quote at index 1 flushes a, sets this to
  // 2 and writes the escape; the final append adds b.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
}

namespace {

void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out.append("null"); return;
    case Json::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: append_json_integer(out, v.get<int64_t>()); return;
    case Json::value_t::number_unsigned: append_json_integer(out, v.get<uint64_t>()); return;
    case Json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); return;
    default:  // floating point (shortest round-trip form) and the rarer kinds: nlohmann's own text
      // The replace handler keeps dump from throwing on invalid UTF-8.
      out.append(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// nlohmann's DOM builder, stopped as soon as an array or object opens deeper than the limit.
class DepthLimitedSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit DepthLimitedSax(Json& root) : json_sax_dom_parser(root, /*allow_exceptions=*/false) {}
  bool start_object(std::size_t n) { return deeper() && json_sax_dom_parser::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && json_sax_dom_parser::start_array(n); }
  bool end_object() { --depth_; return json_sax_dom_parser::end_object(); }
  bool end_array() { --depth_; return json_sax_dom_parser::end_array(); }
  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    // The 128th nested level still passes; the 129th returns false, which stops the parser before
    // that container is built.
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep_ = true;
    return false;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  Json value;
  DepthLimitedSax sax(value);
  // Both failures look alike to the parser, so the flag picks the error text.
  if (!Json::sax_parse(text.begin(), text.end(), &sax)) return fail(sax.too_deep() ? kJsonTooDeep : kJsonInvalid);
  return value;
}

void append_json(std::string& out, const Json& root) {
  struct Open {
    // Iterators point into the caller's value, which must not change during the walk.
    Json::const_iterator at, end;
    bool object, first;
  };
  std::vector<Open> open;
  const Json* next = &root;
  for (;;) {
    if (next != nullptr) {
      const Json& v = *next;
      next = nullptr;
      if (v.is_object() || v.is_array()) {
        out.push_back(v.is_object() ? '{' : '[');
        open.push_back({v.cbegin(), v.cend(), v.is_object(), true});
      } else {
        append_scalar(out, v);
      }
    }
    // Reached at once for a scalar root, and otherwise after the outermost container closes.
    if (open.empty()) return;
    Open& top = open.back();
    if (top.at == top.end) {
      out.push_back(top.object ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (top.object) {
      append_json_string(out, top.at.key());
      out.push_back(':');
    }
    next = &top.at.value();
    // Advancing before the child is written means the parent resumes at its next member once the
    // child closes. For [1,[]] the output grows as [ then 1 then ,[ then ] and finally ].
    ++top.at;
  }
}

Json json_value(const JsonText& t) {
  // Our own text: failing to read it back is a fault of ours, not of the input.
  auto parsed_text = parse_json(t.text);
  if (!parsed_text) throw std::logic_error("unreadable JSON text of our own: " + parsed_text.error());
  Json parsed = std::move(*parsed_text);
  return t.expand ? t.expand(parsed) : parsed;
}

}  // namespace melvora
