/*
 * Loads, compares and stores the two visibility flags. No copy is kept between calls: each
 * remember call re-reads the section, replaces one flag and writes both, so the other flag keeps
 * its stored value. restore_visibility applies such a pair to the shell.
 */
#include "shell/remembered_visibility.hpp"

#include <cstdio>

#include "shell/floating_windows.hpp"
#include "shell/main_window.hpp"
#include "shell/panel_item.hpp"

namespace quellmora::shell {
namespace {

bool flag(const settings::Json& section, const char* key, bool fallback) {
  if (!section.is_object() || !section.contains(key) || !section[key].is_boolean()) return fallback;
  return section[key].get<bool>();
}

}  // namespace

Visibility visibility_from_json(const settings::Json& section) {
  Visibility defaults;
  return {.overlay = flag(section, "overlay", defaults.overlay),
          .panel_item = flag(section, "panelItem", defaults.panel_item)};
}

void RememberedVisibility::remember_overlay(bool visible) {
  auto visibility = last_set();
  visibility.overlay = visible;
  remember(visibility);
}

void RememberedVisibility::remember_panel_item(bool visible) {
  auto visibility = last_set();
  visibility.panel_item = visible;
  remember(visibility);
}

void RememberedVisibility::remember(Visibility visibility) {
  // The comparison is with the parsed section, so with no section in the file, remembering a shown
  // panel item equals the default and writes nothing.
  if (visibility == last_set()) return;
  auto written = store_->set_section(
      kVisibilitySection, {{"overlay", visibility.overlay}, {"panelItem", visibility.panel_item}});
  if (!written)
    std::fprintf(stderr, "[settings] visibility not kept: %s\n", written.error().c_str());
}

void restore_visibility(shell::Shell& shell, const Visibility& last) {
  // Only the values that differ from the defaults need a call here, a hidden item and a shown
  // overlay.
  if (!last.panel_item) (void)set_heart_rate_tray_visibility(shell, false);
  if (last.overlay) (void)set_floating_window_visible(shell, true);
  if (!last.panel_item) show_main_window(shell);
}

}  // namespace quellmora::shell
