#pragma once
// Whether the overlay and the panel item were shown when the user last set them, kept in the
// settings file's "visibility" section ({"overlay": bool, "panelItem": bool}) so that a start in
// the background (--hidden) shows them as they were left.
#include <memory>

#include "platform/shell/shell.hpp"
#include "settings/settings_store.hpp"

namespace quellmora::shell {

inline constexpr const char* kVisibilitySection = "visibility";

struct Visibility {
  bool overlay = false;
  bool panel_item = true;
  bool operator==(const Visibility&) const = default;
};

// A hand-edited section reads field by field; what is missing or of another type is the default.
Visibility visibility_from_json(const settings::Json& section);

class RememberedVisibility {
 public:
  explicit RememberedVisibility(std::shared_ptr<settings::SettingsStore> store)
      : store_(std::move(store)) {}
  Visibility last_set() const { return visibility_from_json(store_->section(kVisibilitySection)); }
  // A file that cannot be written costs the memory, not the change: a line on stderr says so.
  void remember_overlay(bool visible);
  void remember_panel_item(bool visible);

 private:
  void remember(Visibility visibility);
  std::shared_ptr<settings::SettingsStore> store_;
};

using RememberedVisibilityPtr = std::shared_ptr<RememberedVisibility>;

// For a start with the main window hidden: the panel item and the overlay as last set. Without a
// panel item to bring it back the main window shows, so the user is never left without a way in.
void restore_visibility(shell::Shell& shell, const Visibility& last);

}  // namespace quellmora::shell
