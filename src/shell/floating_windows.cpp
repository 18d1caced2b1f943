/*
 * Creates, places, shows and hides two frameless windows, tracing the steps on standard error. The
 * visibility commands look a window up by its label; a request to show creates a missing window
 * and otherwise moves the existing one before showing it. Placement is a chain: the overlay goes
 * beside the main window and the editor beside the overlay, so each step needs the earlier
 * window's geometry. A failed create, show or hide is returned to the caller, while a failed move,
 * raise or focus is dropped.
 */
#include "shell/floating_windows.hpp"

#include "events/event_names.hpp"
#include "shell/app_config.hpp"
#include "shell/diagnostics.hpp"
#include "shell/window_placement.hpp"

namespace quellmora::shell {
namespace {

constexpr const char* kOverlayTag = "[floating-window] ";
constexpr const char* kEditorTag = "[floating-settings] ";

std::string page_load_text(shell::PageLoad event) {
  return event == shell::PageLoad::kStarted ? "started" : "finished";
}

// Tells, from the overlay's console, whether the start script ran in the page that finished.
constexpr const char* kOverlayLoadedCheck =
    "console.info('[floating-window] finished url', window.location.href, 'flag', "
    "window.__HEART_RATE_FLOATING_WINDOW__);";

// Looks the overlay up again by label, so a page that finishes after the window is gone runs no
// script.
void on_overlay_page_load(shell::Shell& shell, shell::PageLoad event, const std::string& url) {
  write_diagnostic_line(std::string(kOverlayTag) + "page load " + page_load_text(event) + ": " +
                        url);
  if (event != shell::PageLoad::kFinished) return;
  if (auto overlay = shell.find_window(kFloatingWindowLabel))
    (void)overlay->evaluate_script(kOverlayLoadedCheck);
}

// Gives the same answer, true, for every URL; the URL matters only to the trace.
bool on_overlay_navigation(const std::string& url) {
  write_diagnostic_line(std::string(kOverlayTag) + "navigating: " + url);
  return true;
}

void on_editor_page_load(shell::PageLoad event, const std::string& url) {
  write_diagnostic_line(std::string(kEditorTag) + "page load " + page_load_text(event) + ": " +
                        url);
}

void log_creating(const shell::Shell& shell, const char* tag, const shell::WindowOptions& options) {
  write_diagnostic_line(std::string(tag) + "creating with url: " + shell.describe_url(options.url) +
                        ", visible: " + std::string(bool_text(options.visible)));
}

// A URL that cannot be read is traced with its error and does not fail the creation.
void log_built_url(const shell::Window& window) {
  if (auto url = window.url())
    write_diagnostic_line(std::string(kOverlayTag) + "built url: " + *url);
  else
    write_diagnostic_line(std::string(kOverlayTag) + "built url read failed: " + url.error());
}

void log_built_visible(const char* tag, const shell::Window& window) {
  if (auto visible = window.is_visible())
    write_diagnostic_line(std::string(tag) + "built visible: " + std::string(bool_text(*visible)));
  else
    write_diagnostic_line(std::string(tag) + "built visible read failed: " + visible.error());
}

void log_existing_url(const shell::Window& window) {
  if (auto url = window.url())
    write_diagnostic_line(std::string(kOverlayTag) + "existing url: " + *url);
  else
    write_diagnostic_line(std::string(kOverlayTag) + "failed to read existing url: " + url.error());
}

// The window's outer geometry and its monitor, if every query answers.
std::optional<AnchorGeometry> query_anchor_geometry(const shell::Window& window) {
  auto position = window.outer_position();
  auto size = window.outer_size();
  auto scale = window.scale_factor();
  auto monitor = window.current_monitor();
  // The order matters: `monitor` is a result that holds an optional, so a failed query is ruled
  // out first, then a window without a monitor, and only then may `**monitor` be read. The last
  // test keeps a zero or negative scale from reaching place_beside.
  if (!position || !size || !scale || !monitor || !*monitor || *scale <= 0) return std::nullopt;
  const shell::Monitor& area = **monitor;
  return AnchorGeometry{.x = position->x,
                        .y = position->y,
                        .width = size->width,
                        .scale_factor = *scale,
                        .monitor_x = area.position.x,
                        .monitor_y = area.position.y,
                        .monitor_width = area.size.width,
                        .monitor_height = area.size.height};
}

// Changes the type only. No scale is applied here, so place_beside must already answer in logical
// pixels.
shell::LogicalPoint to_logical_point(PlacementPoint point) {
  return {point.x, point.y};
}

// Un-minimizing, raising and focusing only improve the window's state.
void bring_forward(shell::Window& window) {
  (void)window.unminimize();
  (void)window.set_always_on_top(true);
  (void)window.set_focus();
}

// A missing overlay is created visible and placed by the create function, so that path returns
// early. An existing one is moved first and shown afterwards, so it does not appear at its old
// place and then jump. Each show puts it back beside the main window, wherever it was moved in
// between, as long as that window's geometry can be read.
Status show_floating_window(shell::Shell& shell) {
  auto overlay = shell.find_window(kFloatingWindowLabel);
  if (!overlay) return create_floating_window(shell, true);
  log_existing_url(*overlay);
  position_floating_window_near_main(shell, *overlay);
  if (auto shown = overlay->show(); !shown) return failure("显示悬浮窗失败: " + shown.error());
  bring_forward(*overlay);
  return {};
}

Status hide_floating_window(shell::Shell& shell) {
  auto overlay = shell.find_window(kFloatingWindowLabel);
  if (!overlay) return {};  // closed meanwhile: already out of sight
  if (auto hidden = overlay->hide(); !hidden) return failure("隐藏悬浮窗失败: " + hidden.error());
  return {};
}

// Used for a new editor and for an existing one. Only a failed show is an error.
Status show_editor(shell::Window& editor) {
  if (auto shown = editor.show(); !shown) return failure("显示悬浮窗设置失败: " + shown.error());
  bring_forward(editor);
  return {};
}

Status show_existing_editor(shell::Shell& shell, shell::Window& editor) {
  // Without an overlay, or with its geometry unreadable, the editor is shown where it last was.
  if (auto place = floating_settings_position(shell)) (void)editor.move_to(*place);
  return show_editor(editor);
}

Status hide_existing_editor(shell::Window& editor) {
  if (auto hidden = editor.hide(); !hidden) return failure("隐藏悬浮窗设置失败: " + hidden.error());
  return {};
}

// What sets the two floating windows apart.
struct FloatingWindowKind {
  // Both the key for find_window and the view name given to app_view_url.
  const char* label;
  const char* title;
  const char* tag;  // of its diagnostic lines
  PlacedSize size;
  PlacedSize min_size;
};

// The size is the constant that position_floating_window_near_main also passes to place_beside, so
// the window and the place computed for it agree. The last pair is the minimum size.
constexpr FloatingWindowKind kOverlay{
    kFloatingWindowLabel, "心率", kOverlayTag, kOverlaySize, {150, 86}};
constexpr FloatingWindowKind kEditor{
    kFloatingSettingsWindowLabel, "悬浮窗设置", kEditorTag, kEditorSize, {420, 560}};

// The window definition without handlers (the create functions add them): both floating windows
// are frameless, see-through, above the rest and out of the taskbar.
shell::WindowOptions floating_options(const shell::Shell& shell, const FloatingWindowKind& kind,
                                      bool visible) {
  shell::WindowOptions options;
  options.label = kind.label;
  options.title = kind.title;
  options.url = shell.app_view_url(kind.label);
  options.width = kind.size.width;
  options.height = kind.size.height;
  options.min_width = kind.min_size.width;
  options.min_height = kind.min_size.height;
  options.resizable = false;
  options.decorations = false;
  options.transparent = true;
  options.shadow = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.visible = visible;
  return options;
}

// The definition of a window to make, traced; none, also traced, when the window exists already.
std::optional<shell::WindowOptions> options_to_create(const shell::Shell& shell,
                                                      const FloatingWindowKind& kind,
                                                      bool visible) {
  if (shell.find_window(kind.label)) {
    write_diagnostic_line(std::string(kind.tag) + "create skipped: already exists");
    return std::nullopt;
  }
  auto options = floating_options(shell, kind, visible);
  log_creating(shell, kind.tag, options);
  return options;
}

}  // namespace

// Sets the flag that kOverlayLoadedCheck prints once the page has finished. The two listeners send
// uncaught errors and unhandled promise rejections to the page's console.
std::string floating_window_start_script() {
  return R"js(window.__HEART_RATE_FLOATING_WINDOW__ = true;
window.addEventListener('error', (event) => {
  console.error('[floating-window:init:error]', event.message, event.filename, event.lineno, event.colno);
});
window.addEventListener('unhandledrejection', (event) => {
  console.error('[floating-window:init:rejection]', event.reason);
});
)js";
}

Status create_floating_window(shell::Shell& shell, bool visible) {
  auto options = options_to_create(shell, kOverlay, visible);
  // An existing overlay counts as success and keeps its current visibility, even if `visible` asks
  // for another.
  if (!options) return {};
  // The script and both handlers go into the options before create_window, so they are set when
  // the first page load begins.
  options->start_script = floating_window_start_script();
  // The handler keeps a reference to the shell, which must therefore outlive the overlay's page
  // events.
  options->on_page_load = [&shell](shell::PageLoad event, const std::string& url) {
    on_overlay_page_load(shell, event, url);
  };
  options->on_navigation = on_overlay_navigation;
  auto overlay = shell.create_window(*options);
  if (!overlay) return failure("创建悬浮窗失败: " + overlay.error());
  log_built_url(**overlay);
  log_built_visible(kOverlayTag, **overlay);
  position_floating_window_near_main(shell, **overlay);
  return {};
}

// Created hidden and then shown, so that it appears once its page has loaded.
Status create_floating_settings_window(shell::Shell& shell, bool visible) {
  auto options = options_to_create(shell, kEditor, false);
  if (!options) return {};
  // The editor gets its place through the options, before the window exists, whereas the overlay
  // is moved after its creation.
  options->position = floating_settings_position(shell);
  options->on_page_load = on_editor_page_load;
  auto editor = shell.create_window(*options);
  if (!editor) return failure("创建悬浮窗设置失败: " + editor.error());
  if (visible)
    if (auto shown = show_editor(**editor); !shown) return shown;
  // Read after the optional show, so the trace tells the state in which the editor is left.
  log_built_visible(kEditorTag, **editor);
  return {};
}

// The overlay's size comes from the constant and not from a query, so only the main window's
// geometry has to be readable.
void position_floating_window_near_main(shell::Shell& shell, shell::Window& overlay) {
  auto main = shell.find_window(kMainWindowLabel);
  if (!main) return;
  auto anchor = query_anchor_geometry(*main);
  if (!anchor) return;
  (void)overlay.move_to(to_logical_point(place_beside(*anchor, kOverlaySize)));
}

// Needs the overlay but not the editor itself, so it also works while the editor is still being
// defined.
std::optional<shell::LogicalPoint> floating_settings_position(const shell::Shell& shell) {
  auto overlay = shell.find_window(kFloatingWindowLabel);
  if (!overlay) return std::nullopt;
  auto anchor = query_anchor_geometry(*overlay);
  if (!anchor) return std::nullopt;
  return to_logical_point(place_beside(*anchor, kEditorSize));
}

// The event follows only a successful change, so a failed show or hide is reported to the caller
// and not announced to the pages. The reply repeats the requested value; it is not read back from
// the window.
Result<bool> set_floating_window_visible(shell::Shell& shell, bool visible) {
  write_diagnostic_line(std::string(kOverlayTag) +
                        "set visible: " + std::string(bool_text(visible)));
  auto changed = visible ? show_floating_window(shell) : hide_floating_window(shell);
  if (!changed) return failure(changed.error());
  shell.emit(events::kFloatingVisibility, visible);
  return visible;
}

Result<bool> set_floating_settings_window_visible(shell::Shell& shell, bool visible) {
  write_diagnostic_line(std::string(kEditorTag) +
                        "set visible: " + std::string(bool_text(visible)));
  // The editor's page loads when it is first shown: most sessions never open it.
  auto editor = shell.find_window(kFloatingSettingsWindowLabel);
  // Hiding an editor that was never made succeeds without creating one. With no editor, true
  // creates and shows it and false gives an empty Status; with an editor, true moves and shows it
  // and false hides it. No event is emitted here, unlike for the overlay.
  Status changed = !editor   ? (visible ? create_floating_settings_window(shell, true) : Status{})
                   : visible ? show_existing_editor(shell, *editor)
                             : hide_existing_editor(*editor);
  if (!changed) return failure(changed.error());
  return visible;
}

}  // namespace quellmora::shell
