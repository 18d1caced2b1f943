/*
 * Declares the recording shell with the controls tests use to steer it. A test creates windows and
 * items through the Shell interface, then fetches the concrete objects by label or id to plan
 * failures, set geometry or read a state snapshot. Failures for creating a window are planned on
 * the shell, since no window exists yet to hold them. Each window, each item and the shell has its
 * own mutex, so calls may come from several threads.
 */
#pragma once
// An in-process shell for tests: windows and panel items are plain records, events are kept in
// a log, and "the main thread" is a lock that serialises main-thread work from any thread.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace quellmora::shell::test {

// Which operations fail, with the description they fail with.
struct Failures {
  // Keys are the names the implementation checks, which are not always the method names: set_focus
  // checks "focus", move_to "move" and set_always_on_top "always_on_top", while panel items check
  // "set_title" in full. A key that matches nothing causes no failure.
  std::map<std::string, std::string> by_operation;  // e.g. "show" -> "no display"
  Status check(const std::string& operation) const;
};

class TestWindow : public Window {
 public:
  // The width, height and visible options are not copied into the state; create_window applies
  // visibility by calling show.
  explicit TestWindow(WindowOptions options) : options_(std::move(options)) {}

  std::string label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_always_on_top(bool on_top) override;
  Status move_to(LogicalPoint outer_top_left) override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::string> url() const override;
  Result<bool> is_visible() const override;
  Status evaluate_script(const std::string& script) override;

  // Test controls and observations.
  struct State {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    // Empty until a move succeeds; set_geometry does not fill it.
    std::optional<LogicalPoint> position;  // last move, logical
    PhysicalPosition physical_position;
    // Zero by zero until set_geometry is called, whatever size the options ask for.
    PhysicalSize physical_size;
    double scale = 1;
    std::optional<Monitor> monitor;
    std::vector<std::string> operations;  // in call order: "show", "unminimize", "move", ...
    std::vector<std::string> scripts;
  };
  State state() const;
  void set_geometry(PhysicalPosition position, PhysicalSize size, double scale,
                    std::optional<Monitor> monitor);
  void set_failures(Failures failures);
  // Returned by reference without the lock, which works because the options do not change after
  // construction.
  const WindowOptions& options() const { return options_; }

 private:
  Status record(const std::string& operation);
  // Guards state_ and failures_. Mutable, so that the const getters can lock it.
  mutable std::mutex mutex_;
  WindowOptions options_;
  State state_;
  Failures failures_;
};

class TestPanelItem : public PanelItem {
 public:
  explicit TestPanelItem(PanelItemOptions options);
  Status set_title(const std::string& title) override;
  Status set_tooltip(const std::string& tooltip) override;
  Status set_visible(bool visible) override;

  struct State {
    std::string title;
    std::string tooltip;
    // Items start visible, whereas a window's record starts hidden.
    bool visible = true;
    std::vector<MenuEntry> menu;
  };
  State state() const;
  void set_failures(Failures failures);

 private:
  mutable std::mutex mutex_;
  State state_;
  Failures failures_;
};

struct EmittedEvent {
  std::string name;
  Json payload;
};

class TestShell : public Shell {
 public:
  Result<WindowPtr> create_window(const WindowOptions& options) override;
  WindowPtr find_window(std::string_view label) const override;
  Result<PanelItemPtr> create_panel_item(const PanelItemOptions& options) override;
  PanelItemPtr find_panel_item(std::string_view id) const override;
  std::string app_view_url(std::string_view view) const override;
  std::string describe_url(const std::string& url) const override;
  void emit(std::string_view event, const Json& payload) override;
  void notify(const Notification& notification) override;
  void post_to_main(std::function<void()> work) override;
  void run_on_main(std::function<void()> work) override;
  DesktopSupport desktop_support() const override;
  std::string user_config_dir() const override;
  std::string program_path() const override;
  void quit() override;

  void set_desktop_support(DesktopSupport support);
  void set_user_config_dir(std::string directory);
  int quit_calls() const;
  // Null when the label is unknown. Unlike find_window, it gives the concrete type with the test
  // controls.
  std::shared_ptr<TestWindow> test_window(std::string_view label) const;
  std::shared_ptr<TestPanelItem> test_panel_item(std::string_view id) const;
  // As if the user closed it: hidden when it hides on close, otherwise gone.
  void close_window(std::string_view label);
  void remove_window(std::string_view label);  // gone, whatever its options
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  void clear_events();
  std::vector<Notification> notifications() const;
  // Makes the next create_window of `label` fail with `description`.
  void fail_creation(const std::string& label, const std::string& description);

 private:
  // Taken before mutex_ when work on the main thread calls the shell. Taking it while holding
  // mutex_ would reverse that order and could deadlock.
  mutable std::recursive_mutex main_;
  mutable std::mutex mutex_;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<TestWindow>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<TestPanelItem>, std::less<>> items_;
  // Label to description; create_window removes an entry when it uses it.
  std::map<std::string, std::string> creation_failures_;
  std::vector<EmittedEvent> events_;
  std::vector<Notification> notifications_;
  DesktopSupport desktop_support_;
  std::string user_config_dir_ = "/nonexistent";
  int quit_calls_ = 0;
};

}  // namespace quellmora::shell::test
