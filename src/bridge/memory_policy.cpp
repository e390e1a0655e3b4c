#include "bridge/memory_policy.h"

#include <cstdlib>
#include <system_error>

namespace melvora::memory_policy {

std::vector<EnvSetting> environment_defaults(const EnvLookup& env, bool render_node) {
  std::vector<EnvSetting> out;
  auto dmabuf = env("WEBKIT_DISABLE_DMABUF_RENDERER");
  // WebKit's DMA-BUF renderer shows blank windows on some NVIDIA and Wayland setups.
  if (!dmabuf) {
    out.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
    dmabuf = "1";
  }
  // WebKit reads the variable as "set and not 0".
  if (*dmabuf == "0") return out;  // the user wants the DMA-BUF renderer: it draws through GTK's GL
  // Without the DMA-BUF renderer nothing in this process draws with GL, yet GTK probes GLX visuals
  // at start-up, which loads the whole Mesa driver (and LLVM with a software driver).
  if (!env("GDK_GL")) out.push_back({"GDK_GL", "disable"});
  // With no render node, WebKit still opens an EGL display in this process only to ask it for
  // one; naming "no device" up front skips that display and the driver it loads.
  if (!render_node && !env("WEBKIT_WEB_RENDER_DEVICE_FILE"))
    out.push_back({"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"});
  return out;
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void apply_environment_defaults() {
  const auto lookup = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  for (const auto& s : environment_defaults(lookup, has_render_node())) setenv(s.name.c_str(), s.value.c_str(), 0);
}

}  // namespace melvora::memory_policy
