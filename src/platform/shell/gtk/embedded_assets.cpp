/*
 * Finds an embedded file by its exact path; the empty path and "/" both mean the index page.
 */
#include "platform/shell/gtk/embedded_assets.hpp"

namespace quellmora::shell::gtk {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : embedded_assets())
    if (path == asset.path) return &asset;
  return nullptr;
}

}  // namespace quellmora::shell::gtk
