#pragma once
// Serves the embedded UI from the GResource bundle under melvora://app/ with the content
// security policy on every response.
#include <webkit2/webkit2.h>

#include <string>

namespace melvora {

inline constexpr const char* kAssetScheme = "melvora";
inline constexpr const char* kAssetOrigin = "melvora://app";

// True for URIs that belong to our own assets (scheme and host both match exactly).
bool is_asset_uri(const char* uri);

// The content security policy sent with every asset.
std::string content_security_policy();

// Guesses a content type from the file name (the bundle has no metadata of its own).
const char* content_type_for(const std::string& path);

void register_asset_scheme(WebKitWebContext* context);

}  // namespace melvora
