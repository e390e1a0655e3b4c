/*
 * Decides by string rules what the views may load and how assets are labelled. is_asset_uri is the
 * base of both the navigation rule and the bridge sender check. For an asset answer, asset_path
 * picks the resource, content_type_for labels it and asset_security_headers supplies the policy.
 * No state is kept between calls.
 */
#include "bridge/asset_policy.h"

#include <cstring>

#include "build_config.h"

namespace melvora {

bool is_asset_uri(const char* uri) {
  if (!uri) return false;
  const std::string origin = std::string(kAssetOrigin);
  const std::string u(uri);
  return u == origin || u.starts_with(origin + "/");
}

bool navigation_allowed(PolicyKind kind, const char* uri) {
  switch (kind) {
    case PolicyKind::Response: return true;
    case PolicyKind::Navigation: return is_asset_uri(uri);
    case PolicyKind::NewWindow: return false;
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

std::optional<std::string> asset_path(const std::string& request_path) {
  if (request_path.empty() || request_path == "/") return std::string("/index.html");
  // Paths must be absolute; "index.html" without its slash is refused, not completed.
  if (request_path.front() != '/') return std::nullopt;
  // GResource paths are exact names; ".." has no meaning there, but refuse it anyway.
  if (request_path.find("..") != std::string::npos || request_path.find('\0') != std::string::npos)
    return std::nullopt;
  return request_path;
}

std::string content_security_policy() {
  // Both origins come from the build configuration, so changing them there changes the policy too.
  const std::string media = build::kMediaOrigin;
  const std::string domain = build::kPlatformDomain;
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' " + media + " https://*." + domain + " data: blob:; connect-src 'self'; "
         "font-src 'self' data:; media-src 'self' " + media + " blob:; object-src 'none'; "
         "base-uri 'self'; form-action 'self'";
}

std::vector<std::pair<std::string, std::string>> asset_security_headers() {
  return {{"Content-Security-Policy", content_security_policy()}, {"X-Content-Type-Options", "nosniff"}};
}

namespace {
// The length test comes first because s.size() - n would wrap around for a shorter string.
bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
}  // namespace

const char* content_type_for(const std::string& path) {
  struct Type {
    const char* ext;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
      {".woff", "font/woff"},                 {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The comparison is case-sensitive, so "A.PNG" gets the fallback type. With nosniff set, a
  // script or style extension missing from this table would be refused by the browser engine.
  for (const auto& t : kTypes)
    if (ends_with(path, t.ext)) return t.type;
  return "application/octet-stream";
}

}  // namespace melvora
