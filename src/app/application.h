#pragma once
// The GTK/WebKit application: single instance on the session bus, our web views, the IPC channel
// into the dispatcher, window delivery of the event bus, window state and automation.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "bridge/event_bus.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/thread_pool.h"
#include "bridge/window_labels.h"
#include "core/app_handle.h"
#include "core/glib_handles.h"

namespace melvora {

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = true;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool remember_state = true;
};

class WindowStateStore;

class Application final : public AppHandle {
 public:
  struct Launch {
    std::vector<std::string> args;  // without argv[0]
    std::string cwd;
    bool first = true;
  };
  // Called on the GUI thread for the first launch (after the main window exists) and for each
  // second launch handed over by another process.
  using LaunchHandler = std::function<void(const Launch&)>;

  Application();
  ~Application() override;

  Dispatcher& dispatcher() { return dispatcher_; }
  EventBus& bus() { return bus_; }
  ThreadPool& blocking_pool() { return blocking_; }
  // Lets the command pools finish what they run and joins them; commands arriving later are
  // dropped. Called by the owner once the loop has ended, before what the commands use goes.
  void stop_workers();

  void set_main_window_options(WindowOptions options) { main_options_ = std::move(options); }
  void on_launch(LaunchHandler handler) { launch_handler_ = std::move(handler); }

  // Runs the GUI loop until exit(); returns the process exit code.
  int run(int argc, char** argv);

  // Creates a window showing the UI (hidden). GUI thread only.
  GtkWindow* create_window(const WindowOptions& options);
  GtkWindow* window(const std::string& label);
  WebKitWebView* web_view(const std::string& label);

  // AppHandle
  void emit(std::string_view event, const Json& payload) override { bus_.emit(event, payload); }
  bool bring_forward(const std::string& label) override;
  bool window_exists(const std::string& label) override;
  void run_on_main(std::function<void()> fn) override;
  void exit(int code) override;

  bool automation() const { return automation_; }

  // Delivers one event to one window only (empty label: every window). Any thread.
  void deliver_to_window(const std::string& label, const std::string& event, const std::string& payload_json);

 private:
  struct View;
  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                 gpointer view);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer view);

  static void return_answer(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer);
  void deliver_to_windows(const std::string& event, const std::string& payload_json);
  void ensure_web_context();

  glib::GObjectPtr<GtkApplication> gtk_app_;
  WebKitWebContext* web_context_ = nullptr;
  ThreadPool async_{"melvora-async", 4};
  ThreadPool blocking_{"melvora-block", 8};
  ThreadPool serial_{"melvora-serial", 1};
  Dispatcher dispatcher_{async_, blocking_, serial_};
  EventBus bus_;
  ipc::Endpoint endpoint_;
  WindowLabels labels_;  // any thread
  // Shared with the hand-over watchdog thread, which is detached: it touches nothing else, and
  // ends the process itself if the running instance never answers.
  std::shared_ptr<std::atomic<bool>> primary_ = std::make_shared<std::atomic<bool>>(false);
  WindowOptions main_options_;
  LaunchHandler launch_handler_;
  std::map<std::string, std::unique_ptr<View>> views_;
  std::unique_ptr<WindowStateStore> window_state_;
  bool started_ = false;
  bool automation_ = false;
  int exit_code_ = 0;
};

}  // namespace melvora
