#pragma once
// The panel item's text drawn as its icon, for panels that show only an item's icon and tooltip.
// Each new text gets a new file, since panels cache an icon by its name.
#include <string>
#include <unordered_map>

#include "platform/result.hpp"

namespace quellmora::shell::gtk {

// `text` drawn centred on a transparent square, as PNG bytes.
Result<std::string> label_png(const std::string& text);

// The private (0700) directory for the icon files, created if needed: "quellmora-desktop" in the
// user's runtime directory, or without one a directory of this user's own in the temporary one.
Result<std::string> label_icon_directory();

// Removes the icon files that instances no longer running left in `directory`: the process ends
// without clean-up.
void remove_leftover_icons(const std::string& directory);

class LabelIcons {
 public:
  explicit LabelIcons(std::string directory);
  ~LabelIcons();
  LabelIcons(LabelIcons&& other) noexcept;
  LabelIcons& operator=(LabelIcons&&) = delete;
  LabelIcons(const LabelIcons&) = delete;
  LabelIcons& operator=(const LabelIcons&) = delete;

  // The file showing `text`; a new file only when the text differs from the last one.
  Result<std::string> icon_for(const std::string& text);

 private:
  Result<std::string> drawn_png(const std::string& text);

  static constexpr std::size_t kRememberedTexts = 256;  // PNGs of about 2 KB each
  std::string directory_;
  std::string text_;
  std::string current_path_;
  std::string previous_path_;  // kept while a panel may still be reading it
  unsigned serial_ = 0;
  std::unordered_map<std::string, std::string> drawn_;  // PNG bytes by text
};

}  // namespace quellmora::shell::gtk
