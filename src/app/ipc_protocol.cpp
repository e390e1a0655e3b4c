#include "app/ipc_protocol.h"

namespace melvora::ipc {

Result<Request> parse_request(std::string_view text) {
  if (text.size() > kMaxMessage) return fail("invalid IPC message: too large");
  Json message = Json::parse(text, nullptr, false);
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

std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string answer_ok(const Json& value) { return to_text(Json{{"ok", true}, {"value", value}}); }

std::string answer_error(const std::string& text) { return to_text(Json{{"ok", false}, {"error", text}}); }

std::string delivery_script(const std::string& event, const std::string& payload_json) {
  return "window.__MELVORA_IPC__&&window.__MELVORA_IPC__.__deliver(" + to_text(Json(event)) + "," + payload_json +
         ");";
}

}  // namespace melvora::ipc
