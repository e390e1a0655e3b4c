/*
 * Builds the table of window, app, process and dialog operations that the UI can invoke, and the
 * capability that says which operations are granted. Each table entry is placed on Main because
 * GTK may only be used from the GUI thread. Window operations find their target through
 * calling_window(), so a page acts on the window it runs in and cannot name another. Failures come
 * back as error results. The handlers keep a reference to the Application, which must therefore
 * outlive the table.
 */
#include "app/host_operations.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include "app/application.h"
#include "bridge/http_scope.h"
#include "build_config.h"
#include "core/glib_handles.h"
#include "core/test_hooks.h"
#include "capability_json.h"
#include "notifications/notification_operations.h"

namespace melvora {
namespace {

// Set by host:process.restart and read through restart_requested(); it is never cleared again.
std::atomic<bool> g_restart{false};

// The label comes from the call context, not from the page's arguments. It fails when that window
// no longer exists.
Result<GtkWindow*> calling_window(Application& app, const CallContext& ctx) {
  if (GtkWindow* w = app.window(ctx.window)) return w;
  return fail("window not found: " + ctx.window);
}

}  // namespace

// Either sign is enough: the prefer-dark setting, or a theme name ending in "-dark", such as
// "Adwaita-dark". The default GtkSettings need a display, so GTK must be initialised first.
bool prefers_dark() {
  gboolean dark = FALSE;
  glib::GCharPtr theme;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", theme.out(), nullptr);
  const bool named_dark = theme && g_str_has_suffix(theme.get(), "-dark");
  return dark || named_dark;
}

bool restart_requested() { return g_restart.load(); }

// Malformed JSON or an entry that is not a string throws here. A missing list reads as null and
// iterates as empty, so it grants nothing.
Capability load_capability() {
  std::string text = kCapabilityJson;
  Json parsed = Json::parse(text);
  Capability cap;
  for (const auto& w : parsed["windows"]) cap.windows.push_back(w.get<std::string>());
  for (const auto& op : parsed["operations"]) cap.operations.insert(op.get<std::string>());
  // Works on the operations collected so far, so it has to follow the loop that fills them.
  notifications::expand_default_grant(cap.operations);
  std::vector<std::string> patterns;
  for (const auto& p : parsed["http_scope"]) patterns.push_back(p.get<std::string>());
  cap.http_scope = expand_http_scope(patterns, {build::kProductionOrigin, build::kPlatformDomain,
                                                build::kCrashIngestDomain, build::kDevBuild,
                                                build::kDevApiOrigin});
  return cap;
}

CommandTable host_operation_commands(Application& app, const TestHooks& hooks) {
  CommandTable t;
  const auto M = Placement::Main;
  t.add("host:app.version", M, {}, [] { return std::string(build::kVersion); });
  t.add("host:app.name", M, {}, [] { return std::string(build::kProductName); });
  t.add("host:app.identifier", M, {}, [] { return std::string(build::kIdentifier); });

  // Registers an operation that needs only the calling window. Each lambda passed in captures
  // nothing and so converts to a plain function pointer, which the handler copies; the handler
  // holds no reference to this helper or its locals.
  auto window_op = [&](const char* name, void (*op)(GtkWindow*)) {
    t.add(std::string("host:window.") + name, M, {}, [&app, op](CallContext ctx) -> Status {
      auto w = calling_window(app, ctx);
      if (!w) return fail(w.error());
      op(*w);
      return {};
    });
  };
  window_op("show", [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  window_op("hide", [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  window_op("unminimize", [](GtkWindow* w) { gtk_window_deiconify(w); });
  window_op("minimize", [](GtkWindow* w) { gtk_window_iconify(w); });
  window_op("maximize", [](GtkWindow* w) { gtk_window_maximize(w); });
  window_op("unmaximize", [](GtkWindow* w) { gtk_window_unmaximize(w); });
  window_op("set_focus", [](GtkWindow* w) { gtk_window_present(w); });
  // Goes through the same close request as the title-bar button, which only hides.
  window_op("close", [](GtkWindow* w) { gtk_window_close(w); });
  // Centres within the work area, which leaves out panels, and adds the area's own origin because
  // a monitor need not start at 0,0. An 800x600 window in a 1920x1040 area at 0,40 goes to x =
  // 560, y = 40 + 220 = 260.
  window_op("center", [](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    GdkRectangle area{};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor, as is usual on Wayland; the first one serves then,
    // and with no monitor at all the window stays put.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });

  t.add("host:window.set_size", M, {"width", "height"},
        [&app](CallContext ctx, double width, double height) -> Status {
          auto w = calling_window(app, ctx);
          if (!w) return fail(w.error());
          // GTK requires sizes above zero, and the cast cuts 0.4 down to 0, so both sides are
          // raised to at least 1.
          gtk_window_resize(*w, std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)));
          return {};
        });
  t.add("host:window.set_min_size", M, {"width", "height"},
        [&app](CallContext ctx, double width, double height) -> Status {
          auto w = calling_window(app, ctx);
          if (!w) return fail(w.error());
          GdkGeometry geometry{};
          geometry.min_width = static_cast<int>(width);
          geometry.min_height = static_cast<int>(height);
          // The hint mask makes GTK read only the two minimum fields; the zeros in the rest of the
          // struct have no effect.
          gtk_window_set_geometry_hints(*w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
          return {};
        });
  t.add("host:window.set_theme", M, {"theme"}, [](Json theme) -> Status {
    // null follows the desktop again.
    const bool dark = theme.is_string() && theme.get<std::string>() == "dark";
    // Anything but "dark" clears the preference, "light" included, after which prefers_dark()
    // depends on the theme name alone.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    return {};
  });
  t.add("host:window.theme", M, {}, [] { return std::string(prefers_dark() ? "dark" : "light"); });
  t.add("host:window.is_visible", M, {}, [&app](CallContext ctx) -> Result<bool> {
    auto w = calling_window(app, ctx);
    if (!w) return fail(w.error());
    return gtk_widget_get_visible(GTK_WIDGET(*w)) != FALSE;
  });
  t.add("host:window.is_focused", M, {}, [&app](CallContext ctx) -> Result<bool> {
    auto w = calling_window(app, ctx);
    if (!w) return fail(w.error());
    return gtk_window_is_active(*w) != FALSE;
  });
  t.add("host:window.title", M, {}, [&app](CallContext ctx) -> Result<std::string> {
    auto w = calling_window(app, ctx);
    if (!w) return fail(w.error());
    const char* title = gtk_window_get_title(*w);
    return std::string(title ? title : "");
  });
  t.add("host:window.inner_size", M, {}, [&app](CallContext ctx) -> Result<Json> {
    auto w = calling_window(app, ctx);
    if (!w) return fail(w.error());
    int width = 0, height = 0;
    gtk_window_get_size(*w, &width, &height);
    return Json{{"width", width}, {"height", height}};
  });

  // Numbers from the page arrive as doubles; the cast drops the fraction, so 2.9 exits with 2.
  t.add("host:process.exit", M, {"code"}, [&app](double code) {
    app.exit(static_cast<int>(code));
  });
  t.add("host:process.restart", M, {}, [&app] {
    // Set before exit() so that the flag is in place by the time the loop has ended.
    g_restart = true;
    app.exit(0);
  });

  // Answers true only for the OK button; Cancel, Escape and closing the dialog all give false. The
  // hook's answer is copied into the handler, so the hooks need not outlive this call.
  t.add("host:dialog.message", M, {"title", "message", "okLabel", "cancelLabel"},
        [&app, answer = hooks.dialog_message_answer](CallContext ctx, std::string title, std::string message,
                                                     std::string ok_label, std::string cancel) {
          // Tests answer the dialog by hook; the question goes to the log so that the test can
          // read what the user would have been asked.
          if (answer) {
            const bool ok = *answer == "ok";
            std::fprintf(stderr, "automation: dialog warning \"%s\" \"%s\" [%s|%s] -> %s\n", title.c_str(),
                         message.c_str(), ok_label.c_str(), cancel.c_str(), ok ? "ok" : "cancel");
            return ok;
          }
          // Every confirmation the UI asks (a transfer, an eject) is a warning, not a question.
          GtkWidget* dialog = gtk_message_dialog_new(app.window(ctx.window), GTK_DIALOG_MODAL,
                                                     GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                                     message.c_str());
          gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
          gtk_dialog_add_buttons(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL, ok_label.c_str(),
                                 GTK_RESPONSE_OK, nullptr);
          // Runs a nested main loop until the user answers, so other GUI work, further commands
          // included, can run before this returns. GTK leaves the dialog alive afterwards, hence
          // the explicit destroy.
          const int response = gtk_dialog_run(GTK_DIALOG(dialog));
          gtk_widget_destroy(dialog);
          return response == GTK_RESPONSE_OK;
        });
  // Takes the arguments as one object because `title` is optional, while `directory` must be
  // present and a boolean. The result is the chosen path, or null when nothing was chosen.
  t.add("host:dialog.open", M, {std::string(Dispatcher::kWholeArgs)},
        [&app, answer = hooks.dialog_open_answer](CallContext ctx, Json args) -> Result<Json> {
          if (!args.contains("directory") || !args["directory"].is_boolean())
            return fail("invalid args `directory` for command `host:dialog.open`: expected a boolean");
          const bool directory = args["directory"].get<bool>();
          const std::string title = args.contains("title") && args["title"].is_string()
                                        ? args["title"].get<std::string>()
                                        : (directory ? "Klasör seçin" : "Dosya seçin");
          // Tests cannot click a native chooser: a hook names the answer ("" counts as cancelled).
          if (answer) return answer->empty() ? Json(nullptr) : Json(*answer);
          GtkWidget* dialog = gtk_file_chooser_dialog_new(
              title.c_str(), app.window(ctx.window),
              directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "İptal",
              GTK_RESPONSE_CANCEL, "Seç", GTK_RESPONSE_ACCEPT, nullptr);
          Json result = nullptr;
          if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            // Null when the choice has no local path; the result then stays null, just as after a
            // cancel.
            const auto path =
                glib::GCharPtr::adopt(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
            if (path) result = std::string(path.get());
          }
          gtk_widget_destroy(dialog);
          return result;
        });
  return t;
}

}  // namespace melvora
