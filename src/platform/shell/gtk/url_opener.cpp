/*
 * Opens an address through GIO if its scheme is allowed. A refusal is answered before `open_url`
 * returns; otherwise the reply moves to the heap and `on_launched` sends it when the launch
 * finishes.
 */
#include "platform/shell/gtk/url_opener.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::shell::gtk {
namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the reply allocated in `open_url`, so it is freed on both paths.
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  GError* raw = nullptr;
  bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
  glib::ErrorPtr error(raw);
  if (launched) {
    (*reply)(Json(nullptr));
    return;
  }
  (*reply)(failure("打开链接失败: " + glib::error_message(error.get())));
}

}  // namespace

Status check_openable_url(const std::string& url, const std::vector<std::string>& allowed_schemes) {
  glib::CharsPtr scheme(g_uri_parse_scheme(url.c_str()));
  glib::CharsPtr lower(scheme ? g_ascii_strdown(scheme.get(), -1) : nullptr);
  std::string lowered = lower ? lower.get() : "";
  bool allowed = !lowered.empty() && std::find(allowed_schemes.begin(), allowed_schemes.end(),
                                               lowered) != allowed_schemes.end();
  if (!allowed) return failure("plugin:opener|open_url not allowed for " + url);
  return {};
}

void open_url(const std::string& url, const std::vector<std::string>& allowed_schemes,
              Reply reply) {
  if (auto allowed = check_openable_url(url, allowed_schemes); !allowed) {
    reply(failure(allowed.error()));
    return;
  }
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, on_launched,
                                          new Reply(std::move(reply)));
}

}  // namespace quellmora::shell::gtk
