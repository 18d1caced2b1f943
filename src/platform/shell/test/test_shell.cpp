/*
 * Records what callers ask of windows, panel items and the shell, and returns planned failures in
 * place of results. A window operation goes through record, which consults the failure table and
 * logs the name; only after success does the operation change the state. Window getters consult
 * the same table but log nothing. The shell finds windows by label and items by id under one
 * mutex, while a second, recursive lock stands for the main thread. State and log readers return
 * copies, so a test can inspect them while other threads go on.
 */
#include "platform/shell/test/test_shell.hpp"

namespace quellmora::shell::test {

// An operation without an entry succeeds. The table has no lock of its own: callers hold the mutex
// of the window or item that owns it.
Status Failures::check(const std::string& operation) const {
  auto found = by_operation.find(operation);
  if (found == by_operation.end()) return {};
  return failure(found->second);
}

// A planned failure returns before the log entry, so operations lists successful calls only.
Status TestWindow::record(const std::string& operation) {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check(operation); !failed) return failed;
  state_.operations.push_back(operation);
  return {};
}

Status TestWindow::show() {
  auto status = record("show");
  // record locks mutex_ itself and releases it on return. It has to run before the lock below,
  // because a std::mutex must not be locked twice by one thread.
  if (status) {
    std::lock_guard lock(mutex_);
    state_.visible = true;
  }
  return status;
}

Status TestWindow::hide() {
  auto status = record("hide");
  if (status) {
    std::lock_guard lock(mutex_);
    state_.visible = false;
  }
  return status;
}

Status TestWindow::unminimize() {
  auto status = record("unminimize");
  if (status) {
    std::lock_guard lock(mutex_);
    state_.minimized = false;
  }
  return status;
}

Status TestWindow::set_focus() {
  auto status = record("focus");
  if (status) {
    std::lock_guard lock(mutex_);
    state_.focused = true;
  }
  return status;
}

Status TestWindow::set_always_on_top(bool on_top) {
  auto status = record("always_on_top");
  if (status) {
    std::lock_guard lock(mutex_);
    state_.always_on_top = on_top;
  }
  return status;
}

Status TestWindow::move_to(LogicalPoint outer_top_left) {
  auto status = record("move");
  if (status) {
    std::lock_guard lock(mutex_);
    state_.position = outer_top_left;
    // The cast cuts toward zero and does not round: x 10.5 at scale 1.5 is 15.75 and becomes 15.
    state_.physical_position = {static_cast<std::int32_t>(outer_top_left.x * state_.scale),
                                static_cast<std::int32_t>(outer_top_left.y * state_.scale)};
  }
  return status;
}

Result<PhysicalPosition> TestWindow::outer_position() const {
  std::lock_guard lock(mutex_);
  // The getters answer a planned failure by wrapping its text again, since a Status has to become
  // a failed Result of the getter's own type.
  if (auto failed = failures_.check("outer_position"); !failed) return failure(failed.error());
  return state_.physical_position;
}

Result<PhysicalSize> TestWindow::outer_size() const {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("outer_size"); !failed) return failure(failed.error());
  return state_.physical_size;
}

Result<double> TestWindow::scale_factor() const {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("scale_factor"); !failed) return failure(failed.error());
  return state_.scale;
}

Result<std::optional<Monitor>> TestWindow::current_monitor() const {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("current_monitor"); !failed) return failure(failed.error());
  // An empty optional is a successful answer meaning no monitor; a planned failure is a separate
  // outcome.
  return state_.monitor;
}

Result<std::string> TestWindow::url() const {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("url"); !failed) return failure(failed.error());
  // This stays the address the window was created with, as no navigation is simulated.
  return options_.url;
}

Result<bool> TestWindow::is_visible() const {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("is_visible"); !failed) return failure(failed.error());
  return state_.visible;
}

Status TestWindow::evaluate_script(const std::string& script) {
  auto status = record("evaluate_script");
  if (status) {
    std::lock_guard lock(mutex_);
    // The script is stored, not run. The operations log gets only the name evaluate_script, so a
    // test reads the text here.
    state_.scripts.push_back(script);
  }
  return status;
}

TestWindow::State TestWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Changes the physical values without logging an operation and leaves the logical position alone.
// The new scale also applies to later move_to calls.
void TestWindow::set_geometry(PhysicalPosition position, PhysicalSize size, double scale,
                              std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  state_.physical_position = position;
  state_.physical_size = size;
  state_.scale = scale;
  state_.monitor = monitor;
}

void TestWindow::set_failures(Failures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

TestPanelItem::TestPanelItem(PanelItemOptions options) {
  state_.title = options.title;
  state_.tooltip = options.tooltip;
  state_.menu = options.menu;
}

Status TestPanelItem::set_title(const std::string& title) {
  std::lock_guard lock(mutex_);
  // Panel items keep no operations log: a planned failure leaves the old title in place, and a
  // success overwrites it.
  if (auto failed = failures_.check("set_title"); !failed) return failed;
  state_.title = title;
  return {};
}

Status TestPanelItem::set_tooltip(const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("set_tooltip"); !failed) return failed;
  state_.tooltip = tooltip;
  return {};
}

Status TestPanelItem::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (auto failed = failures_.check("set_visible"); !failed) return failed;
  state_.visible = visible;
  return {};
}

TestPanelItem::State TestPanelItem::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void TestPanelItem::set_failures(Failures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

Result<WindowPtr> TestShell::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  if (auto failed = creation_failures_.find(options.label); failed != creation_failures_.end()) {
    // Copied before the erase, which destroys the string in the map. Erasing makes the failure
    // happen once, so a second try with this label succeeds.
    auto description = failed->second;
    creation_failures_.erase(failed);
    return failure(description);
  }
  auto window = std::make_shared<TestWindow>(options);
  // These calls lock the window's own mutex, not the shell's, so they may run while the shell's is
  // held. They are logged like a caller's: a visible window with a position starts with "move",
  // "show".
  if (options.position) window->move_to(*options.position);
  if (options.visible) window->show();
  // A label used again replaces the earlier window in the map; whoever still holds the old pointer
  // keeps a working object.
  windows_[options.label] = window;
  return window;
}

WindowPtr TestShell::find_window(std::string_view label) const {
  return test_window(label);
}

Result<PanelItemPtr> TestShell::create_panel_item(const PanelItemOptions& options) {
  std::lock_guard lock(mutex_);
  auto item = std::make_shared<TestPanelItem>(options);
  items_[options.id] = item;
  return item;
}

PanelItemPtr TestShell::find_panel_item(std::string_view id) const {
  return test_panel_item(id);
}

std::string TestShell::app_view_url(std::string_view view) const {
  return "app://localhost/index.html?view=" + std::string(view);
}

std::string TestShell::describe_url(const std::string& url) const {
  return "App(" + url + ")";
}

void TestShell::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
}

void TestShell::notify(const Notification& notification) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(notification);
}

std::vector<Notification> TestShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

// Nothing is queued: the work has finished when this returns, on the calling thread. A test needs
// no event loop to see its effects.
void TestShell::post_to_main(std::function<void()> work) {
  run_on_main(std::move(work));
}

void TestShell::run_on_main(std::function<void()> work) {
  // Work may call run_on_main again, as this lock is recursive. mutex_ is not held here, so work
  // may also use the shell's other methods.
  std::lock_guard lock(main_);
  work();
}

std::shared_ptr<TestWindow> TestShell::test_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::shared_ptr<TestPanelItem> TestShell::test_panel_item(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find(id);
  return found == items_.end() ? nullptr : found->second;
}

void TestShell::close_window(std::string_view label) {
  // Declared outside the block so that the pointer outlives the shell's lock, and hide runs after
  // that lock is released. The hide is logged, and a planned failure of it is dropped, leaving the
  // window visible.
  std::shared_ptr<TestWindow> window;
  {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    window = found->second;
    if (!window->options().hide_on_close) {
      windows_.erase(found);
      return;
    }
  }
  (void)window->hide();
}

void TestShell::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Unlike close_window, this logs no hide, even for a window that hides on close. An unknown
  // label does nothing.
  if (auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
}

DesktopSupport TestShell::desktop_support() const {
  std::lock_guard lock(mutex_);
  return desktop_support_;
}

void TestShell::set_desktop_support(DesktopSupport support) {
  std::lock_guard lock(mutex_);
  desktop_support_ = support;
}

std::string TestShell::user_config_dir() const {
  std::lock_guard lock(mutex_);
  return user_config_dir_;
}

void TestShell::set_user_config_dir(std::string directory) {
  std::lock_guard lock(mutex_);
  user_config_dir_ = std::move(directory);
}

std::string TestShell::program_path() const {
  return "/usr/bin/quellmora-desktop";
}

void TestShell::quit() {
  std::lock_guard lock(mutex_);
  // Only counted; the shell goes on working, so a test can check that quit was asked for and how
  // often.
  ++quit_calls_;
}

int TestShell::quit_calls() const {
  std::lock_guard lock(mutex_);
  return quit_calls_;
}

std::vector<EmittedEvent> TestShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Copies the matches in the order they were emitted; a name never emitted gives an empty list.
std::vector<EmittedEvent> TestShell::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> named;
  for (const auto& event : events_)
    if (event.name == name) named.push_back(event);
  return named;
}

void TestShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void TestShell::fail_creation(const std::string& label, const std::string& description) {
  std::lock_guard lock(mutex_);
  // Waits until create_window is called with this label. A second plan before then replaces the
  // description.
  creation_failures_[label] = description;
}

}  // namespace quellmora::shell::test
