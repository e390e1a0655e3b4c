/*
 * Answers web view requests for the app's own URI scheme from data compiled into the program.
 * register_asset_scheme() hands serve() to WebKit, which then calls it per request; serve() checks
 * the URI, turns its path into a resource name, looks up the bytes and finishes the request with a
 * response or through fail_request(). Each way out of serve() has to finish the request, or the
 * page keeps waiting for it.
 */
#include "app/asset_scheme.h"

#include <gio/gio.h>

#include "core/glib_handles.h"

namespace melvora {
namespace {

constexpr const char* kResourceRoot = "/com/ostrana/korvanex/ui";

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  const auto error =
      glib::GErrorPtr::adopt(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_asset_uri(uri)) return fail_request(request, "unknown asset origin");
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const auto path = asset_path(raw_path ? raw_path : "");
  if (!path) return fail_request(request, "bad path");
  const std::string resource = std::string(kResourceRoot) + *path;
  // The lookup gets no error slot, so a null result is the only sign of a name the bundle lacks.
  const auto bytes = glib::GBytesPtr::adopt(
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return fail_request(request, "asset not found");
  const auto stream =
      glib::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  // Response and stream hold references of their own, so these local handles may go before WebKit
  // has read the body.
  const auto response_owner = glib::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  WebKitURISchemeResponse* response = response_owner.get();
  webkit_uri_scheme_response_set_content_type(response, content_type_for(*path));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset_security_headers())
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // With nosniff, WebKit checks the type in these headers: without it, style sheets are dropped.
  soup_message_headers_append(headers, "Content-Type", content_type_for(*path));
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the UI from counting as mixed content; CORS-enabled lets pages send cross-origin
  // requests to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace melvora
