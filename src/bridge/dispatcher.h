#pragma once
// The command dispatcher: one table from name to handler, with argument decoding, the framework
// rejections, the access check for host operations, and thread placement in one place.
//
// Adding a command is one line in a module's CommandTable (see `command` below). A handler may
// return a JSON-convertible value, void, or a Result of either; a large answer may come as
// `JsonText`, written straight from its records (possibly in a compact form of its own), which the
// page bridge carries as it is and expands by the form's name.
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/thread_pool.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/result.h"

namespace melvora {

enum class Placement {
  Main,      // runs at once on the calling (GUI) thread
  Async,     // a task on the async pool
  Blocking,  // one job on the blocking pool; a failed job answers "Thread hatası: ..."
  Serial,    // a task on the serial queue (operations that must not overlap, e.g. the session)
};

struct CallContext {
  std::string window;  // label of the calling window
};

using Reply = std::function<void(Result<Json>)>;
// The same answer with the value written as JSON text, as the page bridge carries it (possibly in
// a compact form that the bridge expands).
using TextReply = std::function<void(Result<JsonText>)>;

namespace dispatch_detail {

// A command's value: a JSON tree, or text already written.
using Value = std::variant<Json, JsonText>;

template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<std::expected<T, Failure>> : std::true_type {};

template <class T>
Value to_value(T&& v) {
  if constexpr (std::is_same_v<std::decay_t<T>, JsonText>) {
    return Value(std::in_place_index<1>, std::forward<T>(v));
  } else {
    return Value(std::in_place_index<0>, Json(std::forward<T>(v)));
  }
}

template <class R>
Result<Value> to_result(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (is_expected<D>::value) {
    if (!r) return fail(std::move(r.error()));
    if constexpr (std::is_void_v<typename D::value_type>) {
      return to_value(Json(nullptr));
    } else {
      return to_value(std::move(*r));
    }
  } else {
    return to_value(std::forward<R>(r));
  }
}

std::string type_name(const Json& v);
std::string invalid_args(const std::string& cmd, const std::string& key, const std::string& why);

// Decodes one argument; false with `detail` set (for record types) when it does not fit.
template <class T>
bool decode_value(const Json& v, T& out, std::string& detail) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return false;
    out = v.get<T>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_number_integer()) return false;
    if constexpr (std::is_unsigned_v<T>) {
      if (!v.is_number_unsigned() && v.get<int64_t>() < 0) return false;
    }
    out = v.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<T, Json>) {
    out = v;
  } else {
    try {
      out = v.get<T>();
    } catch (const std::exception& e) {
      detail = e.what();
      return false;
    }
  }
  return true;
}

template <class T>
const char* expected_name() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_arithmetic_v<T>) return "a number";
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else return "a value of the command's record type";
}

}  // namespace dispatch_detail

// A handler that answers later through `reply`, exactly once, from any thread. It runs on the
// calling thread and must return at once (it hands its work elsewhere, e.g. to the HTTP client).
using Deferred = std::function<void(const Json& args, const CallContext& ctx, Reply reply)>;

// One line of the command table: the name the page invokes, the thread it runs on and its handler,
// either typed (arguments decoded from the listed keys) or deferred. Modules offer their commands
// as a CommandTable; the composition root joins them into the one table the dispatcher installs.
struct Command {
  using Bound = std::function<Result<dispatch_detail::Value>()>;
  using Bind = std::function<Result<Bound>(const Json& args, const CallContext& ctx)>;
  std::string name;
  Placement placement = Placement::Main;  // a deferred handler runs on the calling thread
  std::variant<Bind, Deferred> handler;
};

namespace dispatch_detail {

inline constexpr std::string_view kWholeArgsKey = "*";

template <class T>
void decode_one(const Json& args, const std::vector<std::string>& keys, size_t& k, const CallContext& ctx,
                const std::string& cmd, T& out, std::string& error) {
  if constexpr (std::is_same_v<T, CallContext>) {
    out = ctx;
  } else {
    const std::string& key = keys.at(k++);
    std::string detail;
    if (key == kWholeArgsKey) {
      if (!decode_value(args, out, detail)) error = invalid_args(cmd, "args", "expected an object");
    } else if (!args.is_object() || !args.contains(key)) {
      error = invalid_args(cmd, key, "command " + cmd + " missing required key " + key);
    } else if (!decode_value(args[key], out, detail)) {
      error = invalid_args(cmd, key,
                           detail.empty() ? "invalid type: " + type_name(args[key]) + ", expected " +
                                                expected_name<T>()
                                          : detail);
    }
  }
}

template <class R, class... A>
Command::Bind bind_fn(std::string cmd, std::vector<std::string> keys, std::function<R(A...)> fn) {
  return [cmd = std::move(cmd), keys = std::move(keys), fn = std::move(fn)](
             const Json& args, const CallContext& ctx) -> Result<Command::Bound> {
    std::tuple<std::decay_t<A>...> values;
    std::string error;
    size_t k = 0;
    std::apply([&](auto&... v) { ((error.empty() ? decode_one(args, keys, k, ctx, cmd, v, error) : void()), ...); },
               values);
    if (!error.empty()) return fail(ErrorCode::InvalidArgs, std::move(error));
    return Command::Bound([fn, values = std::move(values)]() mutable -> Result<Value> {
      if constexpr (std::is_void_v<R>) {
        std::apply(fn, std::move(values));
        return Value(std::in_place_index<0>, nullptr);
      } else {
        return to_result(std::apply(fn, std::move(values)));
      }
    });
  };
}

}  // namespace dispatch_detail

// A typed command:
//   command("list_media_files", Placement::Blocking, {"rootPath"}, &file_ops::list_media_files);
// The handler's parameters are decoded from the listed keys in order (a `CallContext` parameter
// takes no key; the key "*" names the whole argument object).
template <class F>
Command command(std::string name, Placement placement, std::vector<std::string> keys, F handler) {
  auto bind = dispatch_detail::bind_fn(name, std::move(keys), std::function{std::move(handler)});
  return Command{std::move(name), placement, std::move(bind)};
}

// Commands in the order they were added, one line each:
//   t.add("list_media_files", Placement::Blocking, {"rootPath"}, &file_ops::list_media_files);
class CommandTable {
 public:
  template <class F>
  CommandTable& add(std::string name, Placement placement, std::vector<std::string> keys, F handler) {
    commands_.push_back(command(std::move(name), placement, std::move(keys), std::move(handler)));
    return *this;
  }
  CommandTable& add_deferred(std::string name, Deferred handler) {
    commands_.push_back(Command{std::move(name), Placement::Main, std::move(handler)});
    return *this;
  }
  // A command that answers in a compact form registers the form beside it, so the page bridge
  // can expand it.
  CommandTable& add_form(const CompactForm& form) {
    forms_.push_back(form);
    return *this;
  }
  CommandTable& append(CommandTable other) {
    for (auto& c : other.commands_) commands_.push_back(std::move(c));
    for (auto& f : other.forms_) forms_.push_back(f);
    return *this;
  }
  std::vector<Command>& commands() { return commands_; }
  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<CompactForm>& forms() const { return forms_; }

 private:
  std::vector<Command> commands_;
  std::vector<CompactForm> forms_;
};

class Dispatcher {
 public:
  Dispatcher(ThreadPool& async_pool, ThreadPool& blocking_pool, ThreadPool& serial_queue)
      : async_(async_pool), blocking_(blocking_pool), serial_(serial_queue) {}

  // Registers every command and compact form of the table; a name registered twice is a
  // programming error (std::logic_error), not a silent replacement.
  void install(CommandTable table);
  void add(Command c);
  void add_form(const CompactForm& form);
  // The compact forms the page bridge must expand, for assembling its script.
  const std::vector<CompactForm>& compact_forms() const { return forms_; }

  // One command at a time, for tests.
  template <class F>
  void add(std::string name, Placement placement, std::vector<std::string> keys, F handler) {
    add(command(std::move(name), placement, std::move(keys), std::move(handler)));
  }
  void add_deferred(std::string name, Deferred handler) {
    add(Command{std::move(name), Placement::Main, std::move(handler)});
  }

  // Host operations are invoked as "host:<operation>" and need a grant for the calling window.
  void grant_operations(std::set<std::string> operations) { granted_ = std::move(operations); }
  static constexpr std::string_view kOperationPrefix = "host:";
  // A key naming the whole argument object, for operations whose arguments are a record.
  static constexpr std::string_view kWholeArgs = dispatch_detail::kWholeArgsKey;

  // Answers every invocation exactly once through `reply`, possibly from another thread.
  void dispatch(const std::string& name, const Json& args, const CallContext& ctx, Reply reply);
  // The same, answering with the value's JSON text (invalid UTF-8 replaced).
  void dispatch_text(const std::string& name, const Json& args, const CallContext& ctx, TextReply reply);

  bool has(const std::string& name) const { return table_.contains(name); }

 private:
  using Value = dispatch_detail::Value;
  using Bound = Command::Bound;
  using ValueReply = std::function<void(Result<Value>)>;

  void dispatch_value(const std::string& name, const Json& args, const CallContext& ctx, ValueReply reply);
  void run(Placement placement, Bound bound, ValueReply reply);

  ThreadPool& async_;
  ThreadPool& blocking_;
  ThreadPool& serial_;
  std::unordered_map<std::string, Command> table_;
  std::vector<CompactForm> forms_;
  std::set<std::string> granted_;
};

}  // namespace melvora
