/*
 * Translates between the bridge's JSON texts and the host's types. Incoming text is checked for
 * size, syntax and shape, in that order, and becomes an Invoke or an Emit. Outgoing results are
 * wrapped in an envelope whose `ok` field tells the page whether to resolve or reject. The two
 * script builders produce JavaScript source, so labels, names and payloads are escaped as JSON
 * string literals before they go in.
 */
#include "bridge/ipc_protocol.h"

#include "bridge/ipc_script.h"
#include "core/json_text.h"

namespace melvora::ipc {

Result<Request> parse_request(std::string_view text) {
  if (text.size() > kMaxMessage) return fail(ErrorCode::InvalidArgs, "invalid IPC message: too large");
  auto parsed = parse_json(text);
  // Only excessive nesting keeps its own message; other syntax errors become a null value that
  // fails the object check below.
  if (!parsed && parsed.error() == kJsonTooDeep)
    return fail(ErrorCode::InvalidArgs, std::string("invalid IPC message: ") + kJsonTooDeep);
  Json message = parsed ? std::move(*parsed) : Json();
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string())
    return fail(ErrorCode::InvalidArgs, "invalid IPC message: not a request object");
  const std::string kind = message["kind"];
  if (kind == "invoke") {
    if (!message.contains("cmd") || !message["cmd"].is_string())
      return fail(ErrorCode::InvalidArgs, "invalid IPC message: `cmd` must be a string");
    // Missing `args` become an empty object, but an explicit null is passed on as null.
    return Invoke{message["cmd"], message.contains("args") ? message["args"] : Json::object()};
  }
  if (kind == "emit") {
    if (!message.contains("event") || !message["event"].is_string())
      return fail(ErrorCode::InvalidArgs, "invalid IPC message: `event` must be a string");
    return Emit{message["event"], message.contains("payload") ? message["payload"] : Json(nullptr)};
  }
  return fail(ErrorCode::InvalidArgs, "invalid IPC message: unknown kind");
}

std::string to_text(const Json& value) {
  std::string text;
  append_json(text, value);
  return text;
}

std::string answer_ok(const Json& value) { return answer_ok_text(to_text(value)); }

std::string answer_ok_text(const std::string& value_json) {
  static constexpr std::string_view kHead = R"({"ok":true,"value":)";
  std::string text;
  // The extra 1 is the closing brace: for "null" this reserves 19 + 4 + 1 = 24 bytes.
  text.reserve(kHead.size() + value_json.size() + 1);
  text.append(kHead).append(value_json).push_back('}');
  return text;
}

namespace {
// `head` + `value_json` + "}", reusing the value's buffer: with room reserved beyond a large text
// nothing is copied.
std::string wrap_in_place(std::string_view head, std::string&& value_json) {
  std::string text = std::move(value_json);
  // Sizing once for head and brace means at most one reallocation; the insert then shifts the
  // value to the right within the same buffer.
  text.reserve(head.size() + text.size() + 1);
  text.insert(0, head).push_back('}');
  return text;
}
}  // namespace

std::string answer_ok_text(std::string&& value_json) {
  return wrap_in_place(R"({"ok":true,"value":)", std::move(value_json));
}

std::string answer_ok_text(JsonText&& value) {
  // An empty form name means plain JSON: without a `form` field the page returns the value
  // unexpanded.
  if (value.form.empty()) return answer_ok_text(std::move(value.text));
  std::string head = R"({"ok":true,"form":)";
  append_json_string(head, value.form);
  head.append(R"(,"value":)");
  return wrap_in_place(head, std::move(value.text));
}

std::string answer_error(const Failure& failure) {
  return to_text(Json{{"ok", false},
                      {"error", {{"code", std::string(error_code_name(failure.code))}, {"message", failure.message()}}}});
}

std::string bridge_script(const std::string& label, std::span<const CompactForm> forms) {
  std::string script = kBridgeScript;
  static constexpr std::string_view kLabelSlot = "%LABEL%";
  // Both slots must occur in the template: otherwise find yields npos and replace throws. Only the
  // first occurrence is filled.
  script.replace(script.find(kLabelSlot), kLabelSlot.size(), to_text(Json(label)));
  std::string table = "{";
  for (const CompactForm& form : forms) {
    // A table longer than its opening brace already has an entry, so a comma is due; no forms at
    // all give "{}".
    if (table.size() > 1) table.push_back(',');
    append_json_string(table, form.name);
    // The parentheses keep an expander text with a top-level comma together as one property value.
    table.append(": (").append(form.page_expander).append(")");
  }
  table.push_back('}');
  static constexpr std::string_view kFormsSlot = "%FORMS%";
  script.replace(script.find(kFormsSlot), kFormsSlot.size(), table);
  return script;
}

std::string delivery_script(const std::string& event, const std::string& payload_json) {
  // The payload travels as a string for JSON.parse, not as a script literal: the page's script
  // parser is far slower on a large object literal than JSON.parse on the same text.
  std::string script = "window.__MELVORA_IPC__&&window.__MELVORA_IPC__.__deliver(";
  // The extra eighth leaves room for escaped quotes and backslashes: an 800-byte payload gets 100
  // spare bytes besides the fixed 32. More escapes only cost a reallocation.
  script.reserve(script.size() + event.size() + payload_json.size() + payload_json.size() / 8 + 32);
  append_json_string(script, event);
  script.append(",JSON.parse(");
  append_json_string(script, payload_json);
  script.append("));");
  return script;
}

}  // namespace melvora::ipc
