#include "settings/settings_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "settings/atomic_file.hpp"

namespace quellmora::settings {
namespace {

std::filesystem::path config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".config";
}

Result<Json> read_document(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::stringstream bytes;
  bytes << in.rdbuf();
  Json document = Json::parse(bytes.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return failure("not a JSON object");
  return document;
}

}  // namespace

std::filesystem::path default_settings_file() {
  return config_home() / "quellmora-desktop" / "settings.json";
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  auto document = read_document(file_);
  if (document) {
    document_ = std::move(*document);
    return;
  }
  std::filesystem::path aside = file_.string() + ".broken";
  std::error_code error;
  std::filesystem::rename(file_, aside, error);
  std::fprintf(stderr, "settings file %s is %s; moved to %s, starting with defaults\n",
               file_.c_str(), document.error().c_str(), aside.c_str());
}

Json SettingsStore::section(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = document_.find(name);
  return found == document_.end() ? Json() : *found;
}

Status SettingsStore::set_section(std::string_view name, Json value) {
  std::lock_guard lock(mutex_);
  Json next = document_;
  next[std::string(name)] = std::move(value);
  if (auto written = write_file_atomically(file_, next.dump(2) + "\n"); !written) return written;
  document_ = std::move(next);
  return {};
}

}  // namespace quellmora::settings
