/*
 * Turns message text into an Invoke or an Emit, and builds what goes back as JSON answers or as
 * JavaScript. to_text is the root of the output side: it walks a Json value recursively, appending
 * to one string, and both answers and the bridge label are built on it. The escaping used for JSON
 * strings also makes the literals in the delivery script. No state is shared between calls.
 */
#include "app/ipc_protocol.h"

#include <charconv>

#include "app/ipc_script.h"
#include "core/utf8.h"

namespace melvora::ipc {

namespace {

// Writes a string literal the way nlohmann's dump does (same escapes, UTF-8 kept as it is), but
// copies runs of plain bytes at once: answers are mostly file names and paths.
void write_string(std::string& out, std::string_view s) {
  std::string repaired;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x80) continue;
    // The first non-ASCII byte triggers one check of the whole string, and the break must follow
    // because the loop still walks the old bytes. repaired lives outside the loop since s points
    // into it afterwards.
    if (!is_valid_utf8(s)) {
      repaired = utf8_lossy(s);
      s = repaired;
    }
    break;
  }
  out.push_back('"');
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // The pending run ends before this byte and restarts after it. For a"b the quote is at i = 1:
    // a is copied, run becomes 2, the escape is added, and b is left for the append after the
    // loop.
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
  out.push_back('"');
}

template <class N>
void write_integer(std::string& out, N n) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars can't
  // run out of room and its error code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void write_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out.append("null"); return;
    case Json::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: write_integer(out, v.get<int64_t>()); return;
    case Json::value_t::number_unsigned: write_integer(out, v.get<uint64_t>()); return;
    case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : v) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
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
        write_string(out, key);
        out.push_back(':');
        write_value(out, item);
      }
      out.push_back('}');
      return;
    }
    default:  // floating point (shortest round-trip form) and the rarer kinds: nlohmann's own text
      out.append(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

}  // namespace

Result<Request> parse_request(std::string_view text) {
  if (text.size() > kMaxMessage) return fail("invalid IPC message: too large");
  Json message = Json::parse(text, nullptr, false);
  // With exceptions turned off, malformed text comes back as a discarded value. The order of the
  // tests matters: kind may be looked up only in an object that has it.
  if (message.is_discarded() || !message.is_object() || !message.contains("kind") || !message["kind"].is_string())
    return fail("invalid IPC message: not a request object");
  const std::string kind = message["kind"];
  if (kind == "invoke") {
    if (!message.contains("cmd") || !message["cmd"].is_string())
      return fail("invalid IPC message: `cmd` must be a string");
    return Invoke{message["cmd"], message.contains("args") ? message["args"] : Json::object()};
  }
  if (kind == "emit") {
    if (!message.contains("event") || !message["event"].is_string())
      return fail("invalid IPC message: `event` must be a string");
    return Emit{message["event"], message.contains("payload") ? message["payload"] : Json(nullptr)};
  }
  return fail("invalid IPC message: unknown kind");
}

std::string to_text(const Json& value) {
  std::string text;
  write_value(text, value);
  return text;
}

std::string answer_ok(const Json& value) { return answer_ok_text(to_text(value)); }

// value_json must already be JSON text, since it goes in unparsed and unescaped: [1,2] gives
// {"ok":true,"value":[1,2]}.
std::string answer_ok_text(std::string_view value_json) {
  static constexpr std::string_view kHead = R"({"ok":true,"value":)";
  std::string text;
  text.reserve(kHead.size() + value_json.size() + 1);
  text.append(kHead).append(value_json).push_back('}');
  return text;
}

std::string answer_error(const std::string& text) { return to_text(Json{{"ok", false}, {"error", text}}); }

std::string bridge_script(const std::string& label) {
  std::string script = kBridgeScript;
  static constexpr std::string_view kSlot = "%LABEL%";
  // to_text brings its own quotes and escapes, so the slot stands for a whole literal. The
  // template must contain it, because replace throws std::out_of_range when find returns npos.
  script.replace(script.find(kSlot), kSlot.size(), to_text(Json(label)));
  return script;
}

std::string delivery_script(const std::string& event, const std::string& payload_json) {
  // The payload travels as a string for JSON.parse, not as a script literal: the page's script
  // parser is far slower on a large object literal than JSON.parse on the same text.
  std::string script = "window.__MELVORA_IPC__&&window.__MELVORA_IPC__.__deliver(";
  script.reserve(script.size() + event.size() + payload_json.size() + payload_json.size() / 8 + 32);
  write_string(script, event);
  script.append(",JSON.parse(");
  // The payload is JSON already and is escaped once more as a string: {"a":1} is written as
  // "{\"a\":1}", which JSON.parse turns back into the object.
  write_string(script, payload_json);
  script.append("));");
  return script;
}

}  // namespace melvora::ipc
