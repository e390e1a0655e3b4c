#pragma once
// Where our pages come from and what they may do, apart from WebKit: the asset origin, which
// pages may talk to the host, where a view may navigate, which asset paths are served and the
// headers every asset answer carries.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace melvora {

inline constexpr const char* kAssetScheme = "melvora";
inline constexpr const char* kAssetOrigin = "melvora://app";

// True for URIs that belong to our own assets (scheme and host both match exactly).
bool is_asset_uri(const char* uri);

// Bridge messages count only from a view that shows one of our own pages.
inline bool ipc_sender_allowed(const char* page_uri) { return is_asset_uri(page_uri); }

enum class PolicyKind { Navigation, NewWindow, Response };
// Only our own assets load in our views; new windows never open (outside links go through the
// opener); responses of allowed loads are taken as they are.
bool navigation_allowed(PolicyKind kind, const char* uri);

// The resource path an asset request names ("/" and "" mean the index); nothing for a path that
// tries to climb out of the bundle.
std::optional<std::string> asset_path(const std::string& request_path);

// The content security policy sent with every asset.
std::string content_security_policy();

// Headers on every asset answer.
std::vector<std::pair<std::string, std::string>> asset_security_headers();

// Guesses a content type from the file name (the bundle has no metadata of its own).
const char* content_type_for(const std::string& path);

}  // namespace melvora
