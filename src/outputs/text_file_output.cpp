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
  // Not synced: it is rewritten with every sample, up to tens of times a second, and a text source
  // that loses the last value in a crash shows the next one anyway.
  if (auto status = settings::write_file_atomically(path_, text, {.new_file_mode = 0644}); !status)
    return status;
  written_ = text;
  return {};
}

}  // namespace quellmora::outputs
