/*
 * Keeps a copy of the settings file in memory and brings the two together on each write or outside
 * edit. Both set_section and take_up_file read the file under mutex_, compare it with the copy,
 * replace the copy and release the lock before telling the listeners. Listeners run under a mutex
 * of their own, so they can call section() without blocking on the store.
 */
#include "settings/settings_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "settings/atomic_file.hpp"

namespace quellmora::settings {
namespace {

std::filesystem::path config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to HOME; without HOME the folder is /.config.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".config";
}

// Moves what the file (or the file it links to) holds to "<file>.broken".
std::filesystem::path move_aside(const std::filesystem::path& file) {
  // Renaming the resolved file leaves a symbolic link in place. When the links cannot be followed,
  // the path itself is used.
  std::filesystem::path broken = resolve_links(file).value_or(file);
  std::filesystem::path aside = broken.string() + ".broken";
  std::error_code error;
  std::filesystem::rename(broken, aside, error);
  return aside;
}

std::string moved_aside_notice(const std::filesystem::path& aside, std::string_view then) {
  return "设置文件已损坏，已移到 " + aside.string() + "，" + std::string(then);
}

// The sections whose values differ between the two documents, added and removed ones included.
SettingsStore::Sections changed_sections(const Json& before, const Json& after) {
  // Sections are looked up by name, so their order in the file does not matter. From {a:1, b:2} to
  // {a:1, c:3} the result is c, then b.
  SettingsStore::Sections changed;
  for (const auto& [name, value] : after.items()) {
    auto found = before.find(name);
    if (found == before.end() || *found != value) changed.push_back(name);
  }
  for (const auto& [name, value] : before.items())
    if (!after.contains(name)) changed.push_back(name);
  return changed;
}

}  // namespace

std::filesystem::path default_settings_file() {
  return config_home() / "quellmora-desktop" / "settings.json";
}

SettingsStore::Subscription& SettingsStore::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Ends the listening this object already had before it takes over the other's. The other is
    // left without a store, so its destructor does nothing.
    end();
    store_ = std::exchange(other.store_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

void SettingsStore::Subscription::end() {
  if (!store_) return;
  // The same mutex is held while listeners run and cannot be locked twice by one thread, so a
  // listener must not end a subscription. The store is a plain pointer here and has to outlive its
  // subscriptions.
  std::lock_guard lock(store_->listeners_mutex_);
  store_->listeners_.erase(id_);
  store_ = nullptr;
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  DocumentRead read = read_settings_document(file_);
  // Every outcome but a good read leaves document_ the empty object it started as. Only a broken
  // file is moved; one that cannot be read stays where it is.
  switch (read.outcome) {
    case ReadOutcome::kRead:
      document_ = std::move(read.document);
      return;
    case ReadOutcome::kMissing:
      return;
    case ReadOutcome::kCannotRead:
      std::fprintf(stderr, "settings file %s %s; starting with defaults\n", file_.c_str(),
                   read.problem.c_str());
      notice_ = "无法读取设置文件 " + file_.string() + "，现使用默认设置";
      return;
    case ReadOutcome::kBroken:
      std::filesystem::path aside = move_aside(file_);
      std::fprintf(stderr, "settings file %s is %s; moved to %s, starting with defaults\n",
                   file_.c_str(), read.problem.c_str(), aside.c_str());
      notice_ = moved_aside_notice(aside, "现使用默认设置");
      return;
  }
}

std::string SettingsStore::notice() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

Json SettingsStore::section(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = document_.find(name);
  // Copied while the lock is held, so the caller's value does not change with later writes.
  return found == document_.end() ? Json() : *found;
}

// Called with mutex_ held. A file that went missing or cannot be read leaves ours.
Json SettingsStore::document_on_disk_or_ours() {
  DocumentRead read = read_settings_document(file_);
  if (read.outcome == ReadOutcome::kRead) return std::move(read.document);
  if (read.outcome == ReadOutcome::kBroken) {
    std::filesystem::path aside = move_aside(file_);
    std::fprintf(stderr, "settings file %s is %s; moved to %s, writing the running settings\n",
                 file_.c_str(), read.problem.c_str(), aside.c_str());
    notice_ = moved_aside_notice(aside, "已写入正在使用的设置");
  }
  // A copy: set_section edits it while document_ stays as it was, for the comparison and in case
  // the write fails.
  return document_;
}

Status SettingsStore::set_section(std::string_view name, Json value) {
  Sections changed;
  {
    std::lock_guard lock(mutex_);
    Json next = document_on_disk_or_ours();
    next[std::string(name)] = std::move(value);
    // The new bytes must survive a crash: a file left empty would start the app with defaults.
    auto written =
        write_file_atomically(file_, next.dump(2) + "\n", {.new_file_mode = 0600, .durable = true});
    // Leaves before document_ is touched, so memory keeps the old value.
    if (!written) return written;
    // Compared with memory, not with the file, to find hand edits picked up by this write. If the
    // store has a:1, b:2, the file was edited to b:3 and a is set to 5, then a:5, b:3 is written
    // and listeners hear of b only.
    changed = changed_sections(document_, next);
    std::erase(changed, std::string(name));
    document_ = std::move(next);
  }
  tell(changed);
  return {};
}

Status SettingsStore::take_up_file() {
  Sections changed;
  {
    std::lock_guard lock(mutex_);
    DocumentRead read = read_settings_document(file_);
    if (read.outcome == ReadOutcome::kMissing) return {};
    if (read.outcome != ReadOutcome::kRead) return failure(read.problem);
    // When the file holds what the store already has, as after the store's own write, this is
    // empty and tell calls nobody.
    changed = changed_sections(document_, read.document);
    document_ = std::move(read.document);
  }
  tell(changed);
  return {};
}

SettingsStore::Subscription SettingsStore::subscribe(Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  // Ids count up and are not reused, so ending one subscription cannot remove a later listener.
  int id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return Subscription(this, id);
}

void SettingsStore::tell(const Sections& changed) {
  if (changed.empty()) return;
  std::lock_guard lock(listeners_mutex_);
  for (const auto& [id, listener] : listeners_) listener(changed);
}

}  // namespace quellmora::settings
