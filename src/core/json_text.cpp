#include "core/json_text.h"

#include "core/utf8.h"

namespace melvora {

void append_json_string(std::string& out, std::string_view s) {
  std::string repaired;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x80) continue;
    if (!is_valid_utf8(s)) {
      repaired = utf8_lossy(s);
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

void append_json(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out.append("null"); return;
    case Json::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: append_json_integer(out, v.get<int64_t>()); return;
    case Json::value_t::number_unsigned: append_json_integer(out, v.get<uint64_t>()); return;
    case Json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : v) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_json(out, item);
      }
      out.push_back('}');
      return;
    }
    default:  // floating point (shortest round-trip form) and the rarer kinds: nlohmann's own text
      out.append(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

Json json_value(const JsonText& t) {
  Json parsed = Json::parse(t.text);
  return t.expand ? t.expand(parsed) : parsed;
}

}  // namespace melvora
