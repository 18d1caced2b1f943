#pragma once
// The front end's built files, compiled into the program.
#include <cstddef>
#include <span>
#include <string_view>

namespace quellmora::shell::gtk {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/index.js", ...
  const char* mime_type;
  const unsigned char* data;
  std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();
const EmbeddedAsset* find_embedded_asset(std::string_view path);

}  // namespace quellmora::shell::gtk
