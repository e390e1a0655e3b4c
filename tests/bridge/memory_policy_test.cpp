/*
 * Checks which environment defaults are chosen for WebKit and GTK, and how a render device is
 * detected. The choice depends on the variables already present and on whether a render node
 * exists; both are passed in as arguments, so the tests never change the real environment.
 */
#include "bridge/memory_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace melvora::memory_policy {
namespace {

// Looks variables up in a map. An absent name gives `nullopt` and an empty value gives an empty
// string; the case with an empty `GDK_GL` depends on that difference.
std::vector<EnvSetting> defaults_for(const std::map<std::string, std::string>& env, bool render_node) {
  return environment_defaults(
      [&env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      render_node);
}

TEST(MemoryPolicy, SetsOnlyWhatTheUserLeftUnset) {
  const EnvSetting dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
  const EnvSetting gl{"GDK_GL", "disable"};
  const EnvSetting device{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"};
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool render_node;
    std::vector<EnvSetting> expected;
  };
  // A DMA-BUF value of "0" suppresses all three settings, while "yes" only keeps its own from
  // being replaced. The expected lists are compared in order: DMA-BUF, GL, then device.
  const Case cases[] = {
      {"nothing set, no GPU", {}, false, {dmabuf, gl, device}},
      {"nothing set, a GPU: WebKit finds its device itself", {}, true, {dmabuf, gl}},
      {"the user turned the DMA-BUF renderer on: GTK's GL stays", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, false, {}},
      {"the user turned it off themselves", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "yes"}}, false, {gl, device}},
      {"the user's GDK_GL wins", {{"GDK_GL", "always"}}, false, {dmabuf, device}},
      {"an empty GDK_GL is still the user's", {{"GDK_GL", ""}}, false, {dmabuf, device}},
      {"the user's render device wins", {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD129"}}, false, {dmabuf, gl}},
  };
  for (const auto& c : cases) EXPECT_EQ(defaults_for(c.env, c.render_node), c.expected) << c.what;
}

TEST(MemoryPolicy, RenderNodeIsARenderDEntry) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "memory-policy-dri";
  // Clears what an interrupted earlier run may have left, since the first check needs the folder
  // to be missing.
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "a missing folder has no render node";
  std::filesystem::create_directories(dir);
  // Ordinary files are enough here, because detection goes by the entry's name and not by its
  // being a device.
  std::ofstream(dir / "card0").put('x');
  EXPECT_FALSE(has_render_node(dir)) << "a display node alone cannot render off-screen for WebKit";
  std::ofstream(dir / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace melvora::memory_policy
