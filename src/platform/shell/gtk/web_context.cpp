/*
 * Creates a WebKit context that loads pages from files embedded in the program, under a URI scheme
 * of its own. `serve_embedded_page` answers each request for that scheme from the asset lookup and
 * attaches the content security policy to what it serves. One set of memory-pressure settings goes
 * to both the network process and the web processes.
 */
#include "platform/shell/gtk/web_context.hpp"

#include <string_view>

#include "platform/glib/glib_ptr.hpp"
#include "platform/shell/gtk/embedded_assets.hpp"

namespace quellmora::shell::gtk {
namespace {

#ifndef QUELLMORA_UPDATE_MANIFEST_ORIGIN
// A build may define this beforehand. The value becomes the only `connect-src` source of the
// policy, so a page's fetch to another origin is blocked.
#define QUELLMORA_UPDATE_MANIFEST_ORIGIN "https://quellmora.app"
#endif

void serve_embedded_page(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_embedded_asset(path);
  if (!asset) {
    // An unknown path fails the request itself instead of returning a page with status 404. The
    // path is copied into a std::string because `%s` needs a terminating null, which a string_view
    // does not promise.
    glib::ErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded file %s",
                                     std::string(path).c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes are static: the stream reads them in place.
  glib::ObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(asset->data, asset->size, nullptr));
  glib::ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), asset->size));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              content_security_policy().c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The web process of a small app that stays open for hours: it gives back caches when it grows
// past a third of 150 MB and drops what it can past half, long before the system runs short. It
// is never ended for its size.
constexpr guint kWebProcessMemoryLimitMb = 150;
// With the 150 MB limit this is 49.5 MB, and the strict share is 75 MB. The conservative share has
// to stay below the strict one.
constexpr gdouble kConservativeShare = 0.33;
constexpr gdouble kStrictShare = 0.5;
// Each check reads the process's whole smaps, about 20-40 ms of CPU; such an app grows slowly.
constexpr gdouble kPollIntervalSeconds = 120;

// The caller owns the result and must release it with `webkit_memory_pressure_settings_free`.
WebKitMemoryPressureSettings* memory_pressure_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictShare);
  // Zero switches the kill threshold off.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollIntervalSeconds);
  return settings;
}

}  // namespace

// `default-src 'none'` refuses every kind of load not listed after it, so a new kind of resource
// needs its own entry. Inline scripts and styles are refused as well, since `'self'` covers only
// files of the page's origin. The string is built on the first call and the reference stays valid
// afterwards.
const std::string& content_security_policy() {
  static const std::string policy =
      std::string(
          "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
          "font-src 'self' data:; connect-src ") +
      QUELLMORA_UPDATE_MANIFEST_ORIGIN +
      "; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return policy;
}

// The caller receives the only reference made here and must release it. Website data and caches go
// to directories named after the package, so another name starts with empty storage.
WebKitWebContext* create_web_context(const std::string& package_name) {
  glib::CharsPtr data_dir(g_build_filename(g_get_user_data_dir(), package_name.c_str(), nullptr));
  glib::CharsPtr cache_dir(g_build_filename(g_get_user_cache_dir(), package_name.c_str(), nullptr));
  glib::ObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));

  glib::Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(
      memory_pressure_settings());
  webkit_website_data_manager_set_memory_pressure_settings(pressure.get());  // network process
  // Both properties can be set only at construction, hence `g_object_new` with the two together.
  // The context keeps what it needs, so the local owners may release theirs on return.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  data_manager.get(), "memory-pressure-settings",
                                                  pressure.get(), nullptr));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Has to be in place before a view of this context loads an address of the scheme.
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_embedded_page, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure scheme is treated like https, so its content does not count as mixed content; the
  // next call lets CORS requests be made to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  return context;
}

}  // namespace quellmora::shell::gtk
