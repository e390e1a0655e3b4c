/*
 * Routes one page request: text that fails to parse is answered at once, an invocation when the
 * dispatcher calls back, and an emission after the bus has run its listeners.
 */
#include "bridge/ipc_endpoint.h"

#include <utility>
#include <variant>

#include "bridge/ipc_protocol.h"

namespace melvora::ipc {

void Endpoint::handle(std::string_view request, const std::string& window, Answer answer) {
  auto parsed = parse_request(request);
  if (!parsed) return answer(answer_error(parsed.error()));
  if (auto* call = std::get_if<Invoke>(&*parsed)) {
    dispatcher_.dispatch_text(call->cmd, call->args, CallContext{window},
                              [answer = std::move(answer)](Result<JsonText> value) {
                                answer(value ? answer_ok_text(std::move(*value)) : answer_error(value.error()));
                              });
    return;
  }
  const auto& emit = std::get<Emit>(*parsed);
  // The bus swallows listener exceptions, so a failing handler still leaves the page with a
  // successful answer.
  bus_.emit_text(emit.event, to_text(emit.payload));
  answer(answer_ok_text("null"));
}

}  // namespace melvora::ipc
