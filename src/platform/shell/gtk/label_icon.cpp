#include "platform/shell/gtk/label_icon.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::shell::gtk {
namespace {

constexpr int kIconSize = 64;  // panels scale it down to their height
constexpr int kPadding = 2;
constexpr double kOutlineWidth = 3;

using Surface = glib::Owned<cairo_surface_t, cairo_surface_destroy>;
using Cairo = glib::Owned<cairo_t, cairo_destroy>;
using Layout = glib::ObjectPtr<PangoLayout>;
using Font = glib::Owned<PangoFontDescription, pango_font_description_free>;

Layout text_layout(cairo_t* cr, const std::string& text) {
  Layout layout(pango_cairo_create_layout(cr));
  Font font(pango_font_description_from_string("Sans Bold"));
  pango_font_description_set_absolute_size(font.get(), kIconSize * 0.6 * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  pango_layout_set_text(layout.get(), text.c_str(), -1);
  return layout;
}

// Shrinks the text to fit the square and centres it; a light fill with a dark outline reads on
// light and dark panels alike.
void draw_centred(cairo_t* cr, PangoLayout* layout) {
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  const double room = kIconSize - 2 * kPadding;
  const double scale =
      std::min({1.0, room / std::max(ink.width, 1), room / std::max(ink.height, 1)});
  cairo_translate(cr, kIconSize / 2.0, kIconSize / 2.0);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
  pango_cairo_layout_path(cr, layout);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, kOutlineWidth / scale);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

}  // namespace

Result<std::string> label_png(const std::string& text) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize));
  Cairo cr(cairo_create(surface.get()));
  auto layout = text_layout(cr.get(), text);
  draw_centred(cr.get(), layout.get());
  cairo_surface_flush(surface.get());
  std::string png;
  auto append = [](void* out, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (auto written = cairo_surface_write_to_png_stream(surface.get(), append, &png);
      written != CAIRO_STATUS_SUCCESS)
    return failure(std::string("drawing the panel icon: ") + cairo_status_to_string(written));
  return png;
}

Result<std::string> label_icon_directory() {
  // GLib falls back to the cache directory in the home without a runtime directory: the files
  // would outlive the session there.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string directory =
      runtime && *runtime
          ? std::string(runtime) + "/quellmora-desktop"
          : std::string(g_get_tmp_dir()) + "/quellmora-desktop-" + std::to_string(getuid());
  if (g_mkdir_with_parents(directory.c_str(), 0700) != 0)
    return failure(directory + ": " + g_strerror(errno));
  // A shared temporary directory lets others create the name first.
  struct stat found {};
  if (lstat(directory.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) ||
      found.st_uid != getuid() || (found.st_mode & 077) != 0)
    return failure(directory + ": not a private directory of this user");
  return directory;
}

void remove_leftover_icons(const std::string& directory) {
  GDir* listing = g_dir_open(directory.c_str(), 0, nullptr);
  if (!listing) return;
  while (const char* name = g_dir_read_name(listing)) {
    long pid = 0;
    unsigned serial = 0;
    char tail[8] = {};
    if (std::sscanf(name, "heart-rate-%ld-%u.%4s", &pid, &serial, tail) != 3 ||
        std::string(tail) != "png" || pid <= 0 || pid == getpid())
      continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    g_unlink((directory + "/" + name).c_str());
  }
  g_dir_close(listing);
}

LabelIcons::LabelIcons(std::string directory) : directory_(std::move(directory)) {}

LabelIcons::~LabelIcons() {
  if (!current_path_.empty()) g_unlink(current_path_.c_str());
  if (!previous_path_.empty()) g_unlink(previous_path_.c_str());
}

LabelIcons::LabelIcons(LabelIcons&& other) noexcept
    : directory_(std::move(other.directory_)),
      text_(std::move(other.text_)),
      current_path_(std::exchange(other.current_path_, {})),
      previous_path_(std::exchange(other.previous_path_, {})),
      serial_(other.serial_),
      drawn_(std::move(other.drawn_)) {}

Result<std::string> LabelIcons::icon_for(const std::string& text) {
  if (!current_path_.empty() && text == text_) return current_path_;
  auto png = drawn_png(text);
  if (!png) return failure(png.error());
  // The process id keeps two running instances apart in the shared directory.
  auto path = directory_ + "/heart-rate-" + std::to_string(getpid()) + "-" +
              std::to_string(++serial_) + ".png";
  GError* raw_error = nullptr;
  // A new name each time, so nothing reads the file while it is written.
  if (!g_file_set_contents_full(path.c_str(), png->data(), static_cast<gssize>(png->size()),
                                G_FILE_SET_CONTENTS_NONE, 0666, &raw_error)) {
    glib::ErrorPtr error(raw_error);
    return failure(path + ": " + error->message);
  }
  if (!previous_path_.empty()) g_unlink(previous_path_.c_str());
  previous_path_ = std::exchange(current_path_, path);
  text_ = text;
  return current_path_;
}

Result<std::string> LabelIcons::drawn_png(const std::string& text) {
  // A heart rate moves among a few dozen values: each is drawn once, not once a second.
  if (auto found = drawn_.find(text); found != drawn_.end()) return found->second;
  auto png = label_png(text);
  if (!png) return png;
  if (drawn_.size() >= kRememberedTexts) drawn_.clear();
  drawn_.emplace(text, *png);
  return png;
}

}  // namespace quellmora::shell::gtk
