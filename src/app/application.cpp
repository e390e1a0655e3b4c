/*
 * Runs the GTK application and its WebKit windows, and carries messages between the pages and the
 * host. The first launch becomes the primary instance and creates the main window; later launches
 * pass their arguments to it through the "command-line" signal. A page's message goes through
 * on_ipc_message to the endpoint, and its answer is posted back to the GUI thread before WebKit
 * gets it; events go the other way as scripts evaluated in the windows. Windows are kept by label
 * and hidden rather than destroyed when the user closes them, so the loop runs until exit() is
 * called, which saves window states first.
 */
#include "app/application.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/asset_scheme.h"
#include "bridge/ipc_protocol.h"
#include "app/window_state.h"
#include "build_config.h"
#include "core/glib_handles.h"
#include "core/log.h"
#include "core/main_loop.h"

namespace melvora {

namespace {

constexpr std::chrono::seconds kHandOverLimit{10};

using ipc::answer_error;

// Start-up timing for the benchmark: prints when the main window was first painted with the
// page loaded, in milliseconds since the process started.
const auto g_process_start = std::chrono::steady_clock::now();
// Counts from the static initialisation of g_process_start, so work the loader did before that is
// not included.
double ms_since_start() {
  using Ms = std::chrono::duration<double, std::milli>;
  return Ms(std::chrono::steady_clock::now() - g_process_start).count();
}
// Bridge timing for the benchmark: per answer, the host's time until the answer text was ready,
// the wait for the GUI thread, and handing the text to WebKit (making the page's string of it,
// then sending that string).
struct ApplicationInfoTraits {
  // WebKitApplicationInfo is a boxed type with its own reference count, not a GObject, so
  // g_object_unref would not fit; the same holds for the user script below.
  static void release(WebKitApplicationInfo* i) { webkit_application_info_unref(i); }
};
using ApplicationInfoPtr = glib::Handle<WebKitApplicationInfo, ApplicationInfoTraits>;
struct UserScriptTraits {
  static void release(WebKitUserScript* s) { webkit_user_script_unref(s); }
};
using UserScriptPtr = glib::Handle<WebKitUserScript, UserScriptTraits>;

// Read once at start-up; only the variable's presence counts, so even an empty value turns tracing
// on.
const bool g_trace_ipc = std::getenv("MELVORA_TRACE_IPC") != nullptr;
// return_answer writes it and trace_answer reads it later in the same GUI callback, so the value
// belongs to the answer being reported.
std::chrono::steady_clock::duration g_last_make{};  // GUI thread only
void trace_answer(std::chrono::steady_clock::time_point received, std::chrono::steady_clock::time_point ready,
                  std::chrono::steady_clock::time_point on_main, size_t bytes) {
  using Ms = std::chrono::duration<double, std::milli>;
  const auto done = std::chrono::steady_clock::now();
  // With received at 0 ms, ready at 3, on_main at 5, done at 9 and a make time of 3, this prints
  // ready=3, hop=2, reply=4, make=3 and send=1.
  std::printf("ipc-trace: answer bytes=%zu ready=%.2f hop=%.2f reply=%.2f make=%.2f send=%.2f\n", bytes,
              Ms(ready - received).count(), Ms(on_main - ready).count(), Ms(done - on_main).count(),
              Ms(g_last_make).count(), Ms(done - on_main - g_last_make).count());
  // Into a pipe, stdout is buffered in blocks; without the flush a reading benchmark would get the
  // line late.
  std::fflush(stdout);
}

// Shared by the two handlers of trace_startup: "loaded" holds back paints that come before the
// page, "reported" limits the output to one line.
struct StartupTrace {
  bool loaded = false;
  bool reported = false;
};
void trace_startup(GtkWindow* window, WebKitWebView* view) {
  auto* trace = new StartupTrace();  // lives as long as the process
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) static_cast<StartupTrace*>(d)->loaded = true;
                   }),
                   trace);
  // Connected after the default handler, so the window's content has been drawn by the time the
  // clock is read.
  g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
                           auto* t = static_cast<StartupTrace*>(d);
                           if (t->loaded && !t->reported) {
                             t->reported = true;
                             const double ms = ms_since_start();
                             std::printf("startup-trace: painted %.1f ms\n", ms);
                             std::fflush(stdout);
                           }
                           // FALSE lets the signal go on as if this handler were not there.
                           return FALSE;
                         }),
                         trace);
}

}  // namespace

// Signal handlers receive this object's address as their data, so it must not move: views_ holds
// it by unique_ptr, and filing it there moves the pointer, not the View. The app pointer leads
// static callbacks back to the Application.
struct Application::View {
  Application* app;
  WindowOptions options;
  GtkWindow* window;
  WebKitWebView* web_view;
  WebKitUserContentManager* content;
};

// Events the bus has for windows go to every window showing our assets, since deliver_to_windows
// passes an empty label.
Application::Application() : endpoint_(dispatcher_, bus_) {
  bus_.set_window_delivery([this](const std::string& event, const std::string& payload) {
    deliver_to_windows(event, payload);
  });
}

// Defined here because View is complete only in this file, and destroying views_ needs the
// complete type.
Application::~Application() = default;

void Application::stop_workers() {
  // Async and serial work may hand on to the blocking pool, so that one goes last.
  async_.shutdown();
  serial_.shutdown();
  blocking_.shutdown();
}

// Blocks until the loop ends. The flag is looked for in this process's own arguments, so a second
// launch with --automation does not switch it on in the running instance. The argument is not
// removed and also reaches the launch handler.
int Application::run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation_ = true;
  // The identifier ties launches together; with this flag, the arguments of each launch arrive as
  // "command-line" in the primary instance.
  gtk_app_.reset(gtk_application_new(build::kIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(gtk_app_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_.get(), "command-line", G_CALLBACK(on_command_line), this);
  // A second launch hands its arguments over and exits; if the running instance is stuck, the
  // hand-over must not hang this process. Only the primary instance sees "startup".
  std::thread([primary = primary_] {
    std::this_thread::sleep_for(kHandOverLimit);
    // In the primary instance on_startup has set the flag, so the timer ends without effect. The
    // thread holds its own copy of primary_ and does not touch the Application.
    if (primary->load()) return;
    std::fprintf(stderr, "The running instance did not answer within %lld s; giving up.\n",
                 static_cast<long long>(kHandOverLimit.count()));
    // The main thread may still be blocked in g_application_run, so the process ends at once,
    // without destructors or atexit handlers.
    std::_Exit(1);
  }).detach();
  const int status = g_application_run(G_APPLICATION(gtk_app_.get()), argc, argv);
  // g_application_quit carries no exit code, so exit() leaves it in exit_code_: exit(3) makes this
  // return 3, while exit(0) falls back to GLib's status.
  return exit_code_ != 0 ? exit_code_ : status;
}

void Application::on_startup(GApplication* gapp, gpointer data) {
  // Tells the hand-over timer started in run() that this process is the primary one; without it
  // the process would be ended after ten seconds.
  static_cast<Application*>(data)->primary_->store(true);
  // Hidden windows must not let the loop end: only an explicit exit does.
  g_application_hold(gapp);
}

// Runs in the primary instance, for its own launch and for each later one. The value returned
// becomes the exit status of the process that was launched.
int Application::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer data) {
  auto* self = static_cast<Application*>(data);
  Launch launch;
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  // Starts at 1 to leave out the program name. The strings are copied, because the array is freed
  // right after.
  for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
  g_strfreev(argv);
  // The folder is that of the launching process, not of this one, and may be unknown; then
  // launch.cwd keeps its default.
  if (const gchar* cwd = g_application_command_line_get_cwd(cmdline)) launch.cwd = cwd;
  // Must be read before started_ changes below, or the first launch would be reported as a later
  // one.
  launch.first = !self->started_;
  if (!self->started_) {
    self->started_ = true;
    // Comes before create_window, which restores a saved state only if the store exists.
    self->window_state_ = std::make_unique<WindowStateStore>(WindowStateStore::default_path());
    self->create_window(self->main_options_);
  }
  // Called last, so that the handler finds the main window already created, on the first launch
  // too.
  if (self->launch_handler_) self->launch_handler_(launch);
  return 0;
}

// Does its work once, on the first window. The default context belongs to WebKit, so no reference
// is held or dropped here. The asset scheme has to be registered before a view loads its first
// page from it.
void Application::ensure_web_context() {
  if (web_context_) return;
  web_context_ = webkit_web_context_get_default();
  register_asset_scheme(web_context_);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<Application*>(data);
                       const auto info = ApplicationInfoPtr::adopt(webkit_application_info_new());
                       webkit_application_info_set_name(info.get(), build::kProductName);
                       webkit_application_info_set_version(info.get(), 1, 1, 0);
                       webkit_automation_session_set_application_info(session, info.get());
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                                          // The driver is given the existing main view instead of
                                          // a new one. WebKit expects that view to have been
                                          // created as controlled by automation, which
                                          // create_window sees to.
                                          return GTK_WIDGET(static_cast<Application*>(d)->web_view("main"));
                                        }),
                                        self);
                     }),
                     this);
  }
}

// One window per label: if the label is taken, the existing window comes back and the new options
// are ignored. Handlers and scripts are put in place first and the page is loaded near the end, so
// the page cannot start without its bridge or the navigation policy.
GtkWindow* Application::create_window(const WindowOptions& options) {
  if (auto* existing = window(options.label)) return existing;
  ensure_web_context();
  auto view = std::make_unique<View>();
  view->app = this;
  view->options = options;

  view->content = webkit_user_content_manager_new();
  // The name must match the detail after "::" in the signal below. The "with reply" form gives the
  // page a promise, which return_answer settles.
  webkit_user_content_manager_register_script_message_handler_with_reply(view->content, "melvora",
                                                                          nullptr);
  g_signal_connect(view->content, "script-message-with-reply-received::melvora",
                   G_CALLBACK(on_ipc_message), view.get());
  const std::string script = ipc::bridge_script(options.label, dispatcher_.compact_forms());
  // Only our own asset pages get the bridge; anything else never sees it.
  const std::string allow = std::string(kAssetOrigin) + "/*";
  // WebKit reads the list up to the closing null. Injection at document start puts the bridge in
  // place before the page's own scripts run, and frames inside the page do not get it.
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  const auto user_script = UserScriptPtr::adopt(webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow_list, nullptr));
  webkit_user_content_manager_add_script(view->content, user_script.get());

  // The tray popup is driven by end-to-end tests too; only the main view ends the app on close.
  const bool automated = automation_ && (options.label == "main" || options.label == "notifications");
  const bool ends_app = automated && options.label == "main";
  // These properties can be set only at construction, so the view is built with g_object_new; the
  // null ends the argument list.
  view->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                "user-content-manager", view->content,
                                                "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view->web_view);
  webkit_settings_set_enable_developer_extras(settings, build::kDevBuild);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view->web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  if (ends_app) {
    // WebDriver closes the session's view: that ends the app.
    g_signal_connect(view->web_view, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer d) { static_cast<Application*>(d)->exit(0); }),
                     this);
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  view->window = GTK_WINDOW(win);
  gtk_application_add_window(gtk_app_.get(), view->window);
  gtk_window_set_title(view->window, options.title.c_str());
  gtk_window_set_default_size(view->window, options.width, options.height);
  // A limit on one side is enough: 400 by 0 bounds the width and leaves the height free.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(view->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.center) gtk_window_set_position(view->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(view->window, options.decorated);
  gtk_window_set_resizable(view->window, options.resizable);
  gtk_window_set_keep_above(view->window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(view->window, options.skip_taskbar);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view->web_view));
  // Shows the view inside its window; the window itself gets its show call elsewhere, for example
  // in bring_forward.
  gtk_widget_show(GTK_WIDGET(view->web_view));
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), view.get());
  // After the default size and position, so that a remembered state overrides them.
  if (options.remember_state && window_state_) window_state_->restore(options.label, view->window);

  if (options.label == "main" && std::getenv("MELVORA_TRACE_STARTUP")) trace_startup(view->window, view->web_view);
  webkit_web_view_load_uri(view->web_view, (std::string(kAssetOrigin) + "/index.html").c_str());
  GtkWindow* result = view->window;
  labels_.add(options.label);
  views_[options.label] = std::move(view);
  return result;
}

GtkWindow* Application::window(const std::string& label) {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second->window;
}

WebKitWebView* Application::web_view(const std::string& label) {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second->web_view;
}

// Asks labels_ rather than views_, so the question can be answered without reaching into the views
// themselves.
bool Application::window_exists(const std::string& label) { return labels_.contains(label); }

// True means that the label is known, not that the window is already in front: the work is only
// posted. The window is looked up again when it runs, and nothing happens if it is not found.
bool Application::bring_forward(const std::string& label) {
  if (!window_exists(label)) return false;
  run_on_main([this, label] {
    if (GtkWindow* w = window(label)) {
      // Needed because on_delete hides a closed window; a minimised one is restored next, then
      // raised.
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_deiconify(w);
      gtk_window_present(w);
    }
  });
  return true;
}

void Application::run_on_main(std::function<void()> fn) { post_to_main(std::move(fn)); }

// Returns before anything has happened; the steps run later on the GUI thread. States are saved
// while the windows still exist, and the quit ends the loop despite the hold taken in on_startup.
void Application::exit(int code) {
  run_on_main([this, code] {
    exit_code_ = code;
    if (window_state_)
      for (auto& [label, view] : views_)
        if (view->options.remember_state) window_state_->save(label, view->window);
    if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_.get()));
  });
}

gboolean Application::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  // The data is the View, not the Application as in exit's handler, so label and options are at
  // hand. The state is saved before the window is hidden.
  auto* view = static_cast<View*>(data);
  if (view->options.remember_state && view->app->window_state_)
    view->app->window_state_->save(view->options.label, view->window);
  gtk_widget_hide(widget);
  return TRUE;  // never destroyed by the user
}

gboolean Application::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  // A response decision is not a WebKitNavigationPolicyDecision, so the cast below would be wrong
  // for it. FALSE leaves the choice to WebKit's default.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const PolicyKind kind = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? PolicyKind::Navigation
                                                                                : PolicyKind::NewWindow;
  if (navigation_allowed(kind, webkit_uri_request_get_uri(request))) return FALSE;
  // Anything else never loads in our views; the UI opens outside links through the opener.
  webkit_policy_decision_ignore(decision);
  // TRUE says the decision has been made, so WebKit does not apply its default after the ignore.
  return TRUE;
}

// Each path returns TRUE and either answers at once or leaves the answer to the callback given to
// the endpoint. The refusals need no extra references, because they reply before the handler
// returns.
gboolean Application::on_ipc_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  const auto received = std::chrono::steady_clock::now();
  auto* view = static_cast<View*>(data);
  JSCContext* context = jsc_value_get_context(value);
  // Requests count only from our own view showing our own assets.
  if (!ipc_sender_allowed(webkit_web_view_get_uri(view->web_view))) {
    return_answer(reply, context,
                  answer_error(Failure("IPC yalnız uygulamanın kendi sayfalarından kabul edilir", ErrorCode::Denied)));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    return_answer(reply, context,
                  answer_error(Failure("invalid IPC message: expected a JSON string", ErrorCode::InvalidArgs)));
    return TRUE;
  }
  const auto text = glib::GCharPtr::adopt(jsc_value_to_string(value));
  // A view into text, whose memory is freed when this function returns. A null conversion becomes
  // an empty request.
  const std::string_view request = text ? text.get() : "";
  // The answer may come from any thread; WebKit is answered on the GUI thread, with the reply
  // and its context kept alive until then. The references travel by hand: the answer passes
  // through copyable callbacks, and they must be dropped on the GUI thread.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // Must be called exactly once per message: it drops the two references taken above, so a second
  // call would drop them twice and no call would keep them.
  auto answer = [app = view->app, reply, context, received](std::string text) {
    const auto ready = std::chrono::steady_clock::now();
    app->run_on_main([reply, context, received, ready, answer = std::move(text)]() mutable {
      const auto on_main = std::chrono::steady_clock::now();
      // Taken before the move on the next line, which leaves the string without a dependable size.
      const size_t bytes = answer.size();
      return_answer(reply, context, std::move(answer));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
      if (g_trace_ipc) trace_answer(received, ready, on_main, bytes);
    });
  };
  // The label comes from the view that received the message, not from the message text, so a page
  // cannot name another window as its own.
  view->app->endpoint_.handle(request, view->options.label, std::move(answer));
  return TRUE;
}

void Application::return_answer(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer) {
  // From bytes, JSC converts the whole text at once; the C-string form goes through a slower
  // character-by-character conversion that costs tens of milliseconds on a large answer. The
  // bytes own the text, however long JSC keeps them.
  auto* owned = new std::string(std::move(answer));
  // From here the GBytes owns the string: the callback deletes it when the last reference goes,
  // which may be after this function has returned.
  const auto bytes = glib::GBytesPtr::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer text) { delete static_cast<std::string*>(text); }, owned));
  const auto start = std::chrono::steady_clock::now();
  const auto value = glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
  // Covers the making of the JSC string alone; trace_answer subtracts it from the whole reply time
  // to get the sending part.
  if (g_trace_ipc) g_last_make = std::chrono::steady_clock::now() - start;
  webkit_script_message_reply_return_value(reply, value.get());
}

void Application::deliver_to_windows(const std::string& event, const std::string& payload_json) {
  deliver_to_window({}, event, payload_json);
}

// An empty label means every window: "" reaches both "main" and "notifications", while "main"
// skips the other.
void Application::deliver_to_window(const std::string& label, const std::string& event,
                                    const std::string& payload_json) {
  // The script is built once, on the calling thread, and captured by value with the label, because
  // the caller's strings may be gone when the callback runs.
  run_on_main([this, label, script = ipc::delivery_script(event, payload_json)] {
    for (auto& [view_label, view] : views_) {
      if (!label.empty() && view_label != label) continue;
      // A view that shows something other than our assets, or has not got that far, misses the
      // event; it is not kept for later.
      if (!is_asset_uri(webkit_web_view_get_uri(view->web_view))) continue;
      // The length -1 means up to the terminating null. No callback is given, so a script that
      // fails in the page goes unnoticed here.
      webkit_web_view_evaluate_javascript(view->web_view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace melvora
