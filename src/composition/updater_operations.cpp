#include "composition/updater_operations.h"

#include "build_config.h"
#include "core/log.h"
#include "update_verify/minisign.h"

namespace melvora {
namespace {

updater::UpdateConfig updater_config(const TestHooks& hooks) {
  updater::UpdateConfig c;
  c.endpoint = build::kUpdaterEndpoint;
  c.public_key = build::kUpdaterPubkey;
  c.current_version = build::kVersion;
  c.arch = updater::machine_arch();
  for (const char* arg : build::kUpdaterInstaller) c.installer.emplace_back(arg);
  // Package URLs are https; a development build also takes its loopback stand-in's plain http.
  c.http.allow_loopback_http = build::kDevBuild;
  // Tests sign packages with a key of their own and install with a stand-in (hooks exist only in
  // development builds).
  if (hooks.updater_pubkey) c.public_key = *hooks.updater_pubkey;
  if (hooks.updater_installer) {
    Json argv = Json::parse(*hooks.updater_installer, nullptr, false);
    if (argv.is_array() && !argv.empty()) {
      c.installer.clear();
      for (const auto& a : argv)
        if (a.is_string()) c.installer.push_back(a.get<std::string>());
    } else {
      log_error("MELVORA_TEST_UPDATER_INSTALLER is not a JSON array of strings; keeping the default");
    }
  }
  return c;
}

updater::DownloadListener progress_to(Application& app, uint32_t rid) {
  return [&app, rid](const updater::DownloadEvent& e) {
    Json data = Json::object();
    const char* name = "Finished";
    if (e.kind == updater::DownloadEvent::Kind::Started) {
      name = "Started";
      data["contentLength"] = e.content_length ? Json(*e.content_length) : Json(nullptr);
    } else if (e.kind == updater::DownloadEvent::Kind::Progress) {
      name = "Progress";
      data["chunkLength"] = e.chunk_length;
    }
    app.emit("updater://progress", Json{{"rid", rid}, {"event", name}, {"data", data}});
  };
}

}  // namespace

UpdaterState::UpdaterState(const TestHooks& hooks) : updater(updater_config(hooks), runner) {}

CommandTable updater_commands(Application& app, UpdaterState& state) {
  CommandTable t;
  // Network waits run on the async pool, away from the file commands' blocking pool.
  const auto A = Placement::Async;

  t.add("host:updater.check", A, {}, [&state]() -> Result<Json> {
    auto found = state.updater.check();
    if (!found) return fail(found.error());
    if (!*found) return Json(nullptr);
    return updater::to_handle_json(**found);
  });
  t.add("host:updater.download", A, {"rid"}, [&state, &app](uint32_t rid) -> Status {
    auto package = state.updater.download(rid, progress_to(app, rid));
    if (!package) return fail(package.error());
    return {};
  });
  t.add("host:updater.install", A, {"rid"}, [&state](uint32_t rid) -> Status {
    return state.updater.install(rid);
  });
  t.add("host:updater.download_and_install", A, {"rid"}, [&state, &app](uint32_t rid) -> Status {
    return state.updater.download_and_install(rid, progress_to(app, rid));
  });
  // Answers whether a download was running; it then fails with its own "cancelled" text.
  t.add("host:updater.cancel", Placement::Main, {}, [&state]() -> bool { return state.updater.cancel(); });
  return t;
}

}  // namespace melvora
