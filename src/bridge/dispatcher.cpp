/*
 * Routes a named call to its handler and brings the answer back through one reply. dispatch and
 * dispatch_text both wrap dispatch_value and differ only in the form of the value they hand over.
 * dispatch_value checks the grant, finds the command and either starts a deferred handler or binds
 * the arguments and lets run place the work. Tables and grants have no lock, so they must be
 * filled before calls arrive from other threads.
 */
#include "bridge/dispatcher.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "bridge/ipc_protocol.h"

namespace melvora {

namespace dispatch_detail {

// Scalars carry their value into the message, as in: invalid type: string "5", expected a number.
std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number " + v.dump();
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

std::string invalid_args(const std::string& cmd, const std::string& key, const std::string& why) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + why;
}

}  // namespace dispatch_detail

void Dispatcher::install(CommandTable table) {
  for (auto& c : table.commands()) add(std::move(c));
  for (const auto& f : table.forms()) add_form(f);
}

void Dispatcher::add_form(const CompactForm& form) {
  for (const auto& f : forms_)
    if (f.name == form.name) throw std::logic_error("compact form registered twice: " + std::string(form.name));
  forms_.push_back(form);
}

void Dispatcher::add(Command c) {
  // The name is copied first because c is moved in the next statement. try_emplace leaves c
  // untouched when the key exists, so c.name is still valid in the error.
  std::string name = c.name;
  if (!table_.try_emplace(std::move(name), std::move(c)).second)
    throw std::logic_error("command registered twice: " + c.name);
}

void Dispatcher::dispatch(const std::string& name, const Json& args, const CallContext& ctx,
                          Reply reply) {
  dispatch_value(name, args, ctx, [reply = std::move(reply)](Result<Value> value) {
    if (!value) return reply(fail(std::move(value.error())));
    // This caller wants a tree, so an answer already written as text is parsed back.
    if (auto* text = std::get_if<JsonText>(&*value)) return reply(json_value(*text));
    reply(std::move(std::get<Json>(*value)));
  });
}

void Dispatcher::dispatch_text(const std::string& name, const Json& args, const CallContext& ctx,
                               TextReply reply) {
  dispatch_value(name, args, ctx, [reply = std::move(reply)](Result<Value> value) {
    if (!value) return reply(fail(std::move(value.error())));
    if (auto* text = std::get_if<JsonText>(&*value)) return reply(std::move(*text));
    reply(JsonText{ipc::to_text(std::get<Json>(*value))});
  });
}

void Dispatcher::dispatch_value(const std::string& name, const Json& args, const CallContext& ctx,
                                ValueReply reply) {
  if (name.starts_with(kOperationPrefix)) {
    const std::string op = name.substr(kOperationPrefix.size());
    // Checked before the lookup, so an ungranted operation is answered as denied whether or not it
    // is registered. The grant holds the bare name, the table the prefixed one: "host:open" needs
    // the grant "open".
    if (!granted_.contains(op)) {
      reply(fail(ErrorCode::Denied, op + " (window " + ctx.window + ") not allowed by ACL"));
      return;
    }
  }
  auto it = table_.find(name);
  if (it == table_.end()) {
    reply(fail(ErrorCode::UnknownCommand, "Command " + name + " not found"));
    return;
  }
  if (auto* deferred = std::get_if<Deferred>(&it->second.handler)) {
    // Answers once even if the handler throws after it answered.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply once = [answered, reply = std::move(reply)](Result<Json> r) {
      // exchange lets just one caller through, even when two threads answer at the same moment.
      if (answered->exchange(true)) return;
      if (!r) return reply(fail(std::move(r.error())));
      reply(Value(std::in_place_index<0>, std::move(*r)));
    };
    try {
      (*deferred)(args, ctx, once);
    } catch (const std::exception& e) {
      once(fail(e.what()));
    } catch (...) {
      once(fail("bilinmeyen hata"));
    }
    return;
  }
  // Arguments are decoded here on the calling thread, so a bad call is rejected without using a
  // pool. The bound body owns its decoded values and does not need args afterwards.
  auto bound = std::get<Command::Bind>(it->second.handler)(args, ctx);
  if (!bound) {
    reply(fail(std::move(bound.error())));
    return;
  }
  run(it->second.placement, std::move(*bound), std::move(reply));
}

void Dispatcher::run(Placement placement, Bound bound, ValueReply reply) {
  // Turns a throwing body into a rejection so that no page promise ever hangs.
  auto guarded = [](Bound& b, const std::string& prefix) -> Result<Value> {
    try {
      // Only the body is inside the try; replies are called outside it, so a throwing reply cannot
      // cause a second answer.
      return b();
    } catch (const std::exception& e) {
      return fail(prefix + e.what());
    } catch (...) {
      return fail(prefix + "bilinmeyen hata");
    }
  };
  switch (placement) {
    case Placement::Main:
      reply(guarded(bound, ""));
      return;
    case Placement::Async:
      async_.post([bound = std::move(bound), reply = std::move(reply), guarded]() mutable {
        reply(guarded(bound, ""));
      });
      return;
    case Placement::Serial:
      serial_.post([bound = std::move(bound), reply = std::move(reply), guarded]() mutable {
        reply(guarded(bound, ""));
      });
      return;
    case Placement::Blocking:
      blocking_.post([bound = std::move(bound), reply = std::move(reply), guarded]() mutable {
        // The prefix marks exceptions only; a failure the body returns as a Result keeps its own
        // text.
        reply(guarded(bound, "Thread hatası: "));
      });
      return;
  }
}

}  // namespace melvora
