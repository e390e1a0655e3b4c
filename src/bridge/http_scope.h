#pragma once
// Expands the HTTP scope patterns of the capability file into the URL patterns the UI's HTTP
// capability may reach.
#include <string>
#include <vector>

namespace melvora {

struct ScopeValues {
  std::string production_origin;
  std::string platform_domain;
  std::string crash_ingest_domain;  // empty: no crash reporting configured
  bool dev_build = false;
  std::string dev_api_origin;  // reachable only from development builds
};

// Entries naming an empty value, or the development origin in a release build, are dropped.
std::vector<std::string> expand_http_scope(const std::vector<std::string>& patterns, const ScopeValues& v);

}  // namespace melvora
