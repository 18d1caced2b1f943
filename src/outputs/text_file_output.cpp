#include "outputs/text_file_output.hpp"

#include <glib.h>

#include "settings/atomic_file.hpp"

namespace quellmora::outputs {

std::string default_text_file() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::filesystem::path folder = documents ? documents : g_get_home_dir();
  return folder / "quellmora-heart-rate.txt";
}

Status TextFileOutput::show(const std::string& text) {
  if (written_ == text) return {};
  if (auto status = settings::write_file_atomically(path_, text); !status) return status;
  written_ = text;
  return {};
}

}  // namespace quellmora::outputs
