/*
 * Turns scope patterns with ${...} placeholders into concrete ones, keeping their order: entries
 * whose optional value is missing are dropped first, then values are substituted in a copy of each
 * remaining pattern.
 */
#include "bridge/http_scope.h"

namespace melvora {
namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value containing its own placeholder can't
  // loop forever: "a" to "aa" turns "aba" into "aabaa".
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

bool names(const std::string& pattern, const char* placeholder) {
  return pattern.find(placeholder) != std::string::npos;
}

}  // namespace

std::vector<std::string> expand_http_scope(const std::vector<std::string>& patterns, const ScopeValues& v) {
  std::vector<std::string> out;
  for (std::string pattern : patterns) {
    // An empty value would leave the pattern without its domain, so the whole entry goes instead.
    if (names(pattern, "${CRASH_INGEST_DOMAIN}") && v.crash_ingest_domain.empty()) continue;
    // A release build talks to the production origin only, whatever the dev setting says.
    if (names(pattern, "${DEV_API_ORIGIN}") && (!v.dev_build || v.dev_api_origin.empty())) continue;
    replace_all(pattern, "${PRODUCTION_ORIGIN}", v.production_origin);
    replace_all(pattern, "${PLATFORM_DOMAIN}", v.platform_domain);
    replace_all(pattern, "${CRASH_INGEST_DOMAIN}", v.crash_ingest_domain);
    replace_all(pattern, "${DEV_API_ORIGIN}", v.dev_api_origin);
    out.push_back(pattern);
  }
  return out;
}

}  // namespace melvora
