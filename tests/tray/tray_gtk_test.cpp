/*
 * Checks the tray's GTK side on a real display: the embedded icons, the indicator, the menu and
 * the placement of the popup. Each tray test builds a Tray over a recorder, drives it through its
 * setters or menu items, and reads the result back from the GTK objects or the recorded calls.
 * Menu actions are recorded during the activation itself, while title and icon changes are posted,
 * so those tests pump the default main context before they compare. GTK has to be initialised
 * before any of this.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "test_support.h"
#include "tray/tray.h"
#include "tray/tray_icons.h"

namespace melvora::tray {
namespace {

using testing::RecordingActions;

// Binary mode keeps the bytes exact for comparison with the embedded PNG. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns a reference the caller must release, or null if the data yields no image. Decoding
// errors are dropped, so null is the only sign of failure.
GdkPixbuf* decode(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf, so an extra reference is taken before the loader is released.
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

std::string encode(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// Runs the default main context until `done` holds (posted GUI work happens there).
bool pump_until(const std::function<bool()>& done) {
  // Gives up after 20 s, so a change that never arrives fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

std::vector<std::string> menu_labels(GtkMenu* menu) {
  std::vector<std::string> labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    // A separator is itself a GtkMenuItem, so it has to be recognised before a label is asked for.
    labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(w) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(w)));
  }
  // Frees only the list; the widgets still belong to the menu.
  g_list_free(children);
  return labels;
}

// Activates the item directly, without opening the menu, so its handlers have run by the time this
// returns. A label that matches nothing is silently ignored.
void activate(GtkMenu* menu, const std::string& label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!GTK_IS_SEPARATOR_MENU_ITEM(w) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(w))) {
      gtk_menu_item_activate(GTK_MENU_ITEM(w));
    }
  }
  g_list_free(children);
}

// The length is compared first, since the unsigned subtraction would wrap around for a string
// shorter than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class TrayGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }
  void SetUp() override {
    auto loaded = load_tray_icons();
    ASSERT_TRUE(loaded) << loaded.error();
    icons = *loaded;
  }
  TrayIcons icons;
  RecordingActions actions;
};

TEST_F(TrayGtk, EmbeddedIconsAreBlackAndWhiteWordMarks) {
  EXPECT_NE(icons.black_png, icons.white_png);
  for (const auto& [png, value] : {std::pair{icons.black_png, 0}, std::pair{icons.white_png, 255}}) {
    GdkPixbuf* pixbuf = decode(png);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 44);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 44);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    const guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded, so the offset uses the reported stride rather than 44 * 4 = 176 bytes.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int opaque = 0, transparent = 0;
    for (int y = 0; y < 44; ++y) {
      for (int x = 0; x < 44; ++x) {
        const guchar* p = px + y * stride + x * 4;
        // Only fully opaque pixels must have the exact colour value. Partly transparent ones, such
        // as smoothed edges, count for neither side.
        if (p[3] == 255) {
          ++opaque;
          EXPECT_EQ(p[0], value);
        } else if (p[3] == 0) {
          ++transparent;
        }
      }
    }
    EXPECT_GT(opaque, 100);
    // More than 968 of the 1936 pixels must be fully transparent.
    EXPECT_GT(transparent, 44 * 44 / 2) << "a mark on a transparent background";
    g_object_unref(pixbuf);
  }
}

TEST_F(TrayGtk, IconCheckRejectsWhatIsNotA44PixelRgbaPng) {
  GdkPixbuf* small = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 44, 44);
  GdkPixbuf* right = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 44, 44);
  // gdk_pixbuf_new leaves the pixels uninitialised, so they are filled before encoding. The three
  // images differ from each other only in size or alpha channel.
  gdk_pixbuf_fill(small, 0);
  gdk_pixbuf_fill(opaque, 0);
  gdk_pixbuf_fill(right, 0);
  EXPECT_FALSE(is_valid_tray_icon(encode(small)));
  EXPECT_FALSE(is_valid_tray_icon(encode(opaque)));
  EXPECT_TRUE(is_valid_tray_icon(encode(right)));
  EXPECT_FALSE(is_valid_tray_icon("not a png"));
  // The first half of the file still has a valid PNG header with the right size, so rejecting it
  // takes more than reading the header.
  EXPECT_FALSE(is_valid_tray_icon(icons.black_png.substr(0, icons.black_png.size() / 2)));
  g_object_unref(small);
  g_object_unref(opaque);
  g_object_unref(right);
}

TEST_F(TrayGtk, BuildsWithoutAStatusAreaAndKeepsRunning) {
  auto tray = Tray::create(actions, icons, false);
  ASSERT_TRUE(tray) << tray.error();
  AppIndicator* indicator = (*tray)->indicator();
  EXPECT_STREQ(app_indicator_get_id(indicator), "main-tray");
  EXPECT_STREQ(app_indicator_get_title(indicator), build::kProductName);  // "Melvora Dev" in dev builds
  EXPECT_EQ(app_indicator_get_status(indicator), APP_INDICATOR_STATUS_ACTIVE);
  const std::string icon = app_indicator_get_icon(indicator);
  EXPECT_TRUE(ends_with(icon, "tray-black.png")) << icon;
  EXPECT_EQ(read_file(icon), icons.black_png);
  // The directory holding the icons must be accessible to its owner alone, with no bits for group
  // or others.
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(icon).parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // No StatusNotifier host and no XEmbed tray on this display: the loop keeps turning.
  bool fired = false;
  // A one-shot timer: if it fires, the loop is still dispatching events 200 ms after the tray was
  // built.
  g_timeout_add(200, [](gpointer f) -> gboolean { *static_cast<bool*>(f) = true; return G_SOURCE_REMOVE; }, &fired);
  ASSERT_TRUE(pump_until([&] { return fired; }));
  (*tray)->set_title("7");
  EXPECT_TRUE(pump_until([&] { return g_strcmp0(app_indicator_get_label(indicator), "7") == 0; }));

  const std::filesystem::path dir = std::filesystem::path(icon).parent_path();
  // Destroys the tray itself, not just the result wrapper; `dir` was worked out beforehand because
  // the indicator goes with it.
  tray->reset();
  EXPECT_FALSE(std::filesystem::exists(dir)) << "icon files are removed with the tray";
}

TEST_F(TrayGtk, MenuHasTheFiveEntriesAndTheirActions) {
  auto tray = Tray::create(actions, icons, false);
  ASSERT_TRUE(tray) << tray.error();
  GtkMenu* menu = (*tray)->menu();
  EXPECT_EQ(menu_labels(menu), (std::vector<std::string>{"Bildirimler", "Uygulamayı Aç", "Ayarlar", "---",
                                                          "Oturumu Kapat", "---", "Çıkış"}));

  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The notifications entry anchors the popup at the pointer, so the pointer is put at a known
  // place. The sync makes the display server process the move before the menu reads the position.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 100, 200);
  gdk_display_sync(display);

  for (const char* label : {"Bildirimler", "Uygulamayı Aç", "Ayarlar", "Oturumu Kapat", "Çıkış"}) {
    activate(menu, label);
  }
  // Five entries give six calls, as "Ayarlar" makes two. The popup comes first, so its anchor is
  // at index 0.
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"show_popup", "bring_main_forward", "bring_main_forward",
                                                     "emit menu://settings null", "emit tray-logout null",
                                                     "exit 0"}));
  ASSERT_TRUE(actions.anchors[0].has_value());
  EXPECT_EQ(actions.anchors[0]->x, 100);
  EXPECT_EQ(actions.anchors[0]->y, 200);
  EXPECT_EQ(actions.anchors[0]->width, 0);
  EXPECT_TRUE(actions.anchors[0]->physical);
  EXPECT_EQ(actions.exit_code, 0);
}

TEST_F(TrayGtk, TitleAndIconChangesArrivePostedFromAnyThread) {
  // Starts with the white icon so that the later switch to black is a visible change.
  auto tray = Tray::create(actions, icons, true);
  ASSERT_TRUE(tray) << tray.error();
  AppIndicator* indicator = (*tray)->indicator();
  EXPECT_TRUE(ends_with(app_indicator_get_icon(indicator), "tray-white.png")) << "dark theme at start";

  const std::string title = "3  \xF0\x9F\x94\xB4  Odak 12:30";
  std::thread([&] { (*tray)->set_title(title); (*tray)->set_icon_dark(false); }).join();
  EXPECT_TRUE(pump_until([&] { return g_strcmp0(app_indicator_get_label(indicator), title.c_str()) == 0; }));
  EXPECT_TRUE(pump_until([&] { return ends_with(app_indicator_get_icon(indicator), "tray-black.png"); }));

  (*tray)->set_title("");
  EXPECT_TRUE(pump_until([&] {
    const char* label = app_indicator_get_label(indicator);
    // Both a null and an empty label count as removed.
    return label == nullptr || *label == '\0';
  })) << "an empty title removes the label";
}

TEST_F(TrayGtk, PopupWindowIsMovedByThePlacementRules) {
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(popup), 380, 500);
  // Screen 1280 x 800 at scale 1; an anchor in the lower half opens the popup above it.
  place_popup_window(GTK_WINDOW(popup), PopupAnchor{600, 780, 0, 20, true});
  int x = -1, y = -1;
  gtk_window_get_position(GTK_WINDOW(popup), &x, &y);
  // Centred on the anchor: 600 - 380 / 2 = 410.
  EXPECT_EQ(x, 410);
  // The popup's lower edge is at 272 + 500 = 772, which is 8 pixels above the anchor at 780.
  EXPECT_EQ(y, 272);
  place_popup_window(GTK_WINDOW(popup), PopupAnchor{600, 10, 0, 20, true});
  gtk_window_get_position(GTK_WINDOW(popup), &x, &y);
  // An anchor near the top opens the popup below it: the anchor ends at 10 + 20 = 30 and the popup
  // starts 4 pixels lower.
  EXPECT_EQ(y, 34);
  gtk_widget_destroy(popup);
}

}  // namespace
}  // namespace melvora::tray
