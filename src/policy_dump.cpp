// Prints the three security policies exactly as this build uses them (the HTTP scope, the
// content security policy, the update endpoint) with the origins they must agree with, as JSON
// for the release check.
#include <cstdio>

#include "app/asset_scheme.h"
#include "app/host_operations.h"
#include "build_config.h"
#include "core/json.h"

int main() {
  using namespace melvora;
  const Capability capability = load_capability();
  Json out = {
      {"devBuild", build::kDevBuild},
      {"productionOrigin", build::kProductionOrigin},
      {"mediaOrigin", build::kMediaOrigin},
      {"platformDomain", build::kPlatformDomain},
      {"crashIngestDomain", build::kCrashIngestDomain},
      {"devApiOrigin", build::kDevApiOrigin},
      {"httpScope", capability.http_scope},
      {"csp", content_security_policy()},
      {"updater", build::kUpdaterEndpoint},
  };
  std::puts(out.dump(2).c_str());
  return 0;
}
