// The watch on its own GLib main context, as the outputs' thread runs it.
#include "settings/settings_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace quellmora::settings;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A settings file with a watch on a context of the test's own, made the thread's default.
struct WatchRig {
  fs::path folder =
      fs::temp_directory_path() / ("settings-watch-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = folder / "settings.json";
  // Nothing in the rig runs this context but run_until(), so a test has to wait there for
  // callbacks to arrive.
  GMainContext* context = g_main_context_new();
  std::unique_ptr<SettingsStore> store;
  std::vector<SettingsStore::Sections> heard;
  std::vector<std::string> problems;
  SettingsStore::Subscription subscription;
  std::unique_ptr<SettingsWatch> watch;

  explicit WatchRig(const std::string& initial) {
    fs::create_directories(folder);
    std::ofstream(file) << initial;
    g_main_context_push_thread_default(context);
  }
  ~WatchRig() {
    // The watch goes first, while its context and the store it was started on still exist.
    watch.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    fs::remove_all(folder);
  }
  // A separate step from the constructor, which lets a test rearrange the files first. ASSERT_TRUE
  // also needs a function returning void, which a constructor is not.
  void start() {
    store = std::make_unique<SettingsStore>(file);
    // The callbacks hold `this`, so the rig must stay at one address while it is subscribed.
    subscription = store->subscribe([this](const auto& changed) { heard.push_back(changed); });
    auto started =
        SettingsWatch::start(*store, [this](const std::string& p) { problems.push_back(p); });
    ASSERT_TRUE(started) << started.error();
    watch = std::move(*started);
  }
  // Runs the context until `done` holds or a generous limit passes.
  bool run_until(const std::function<bool()>& done) {
    bool expired = false;
    // The timer does more than set the flag: an iteration that may block sleeps until some source
    // is ready, and after 20 seconds this one wakes it so the loop can end.
    GSource* deadline = g_timeout_source_new_seconds(20);
    g_source_set_callback(
        deadline,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(deadline, context);
    while (!done() && !expired) g_main_context_iteration(context, TRUE);
    // When `done` wins, the timer is still pending and holds the address of the local `expired`,
    // so it has to be detached before returning.
    g_source_destroy(deadline);
    g_source_unref(deadline);
    // Asked again, so a change that arrives together with the deadline still counts.
    return done();
  }
};

void save_in_place(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void save_by_rename(const fs::path& file, const std::string& text) {
  fs::path temporary = file.parent_path() / ".settings.json.swp";
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, file);
}

}  // namespace

TEST(SettingsWatch, AnEditOnDiskIsTakenUpAndListenersHearItsSections) {
  for (auto save : {save_in_place, save_by_rename}) {
    WatchRig rig(R"({"outputs": {"osc": {"port": 9000}}, "autostart": true, "gone": 1})");
    rig.start();
    save(rig.file, R"({"outputs": {"osc": {"port": 9001}}, "autostart": true, "new": 2})");
    ASSERT_TRUE(rig.run_until([&] { return !rig.heard.empty(); }));
    // `outputs` changed, `new` was added and `gone` removed; `autostart` has the same value on
    // both sides and is left out.
    EXPECT_EQ(rig.heard.front(), (SettingsStore::Sections{"outputs", "new", "gone"}));
    EXPECT_EQ(rig.store->section("outputs")["osc"]["port"], 9001);
    EXPECT_TRUE(rig.store->section("gone").is_null());
    EXPECT_TRUE(rig.problems.empty());
  }
}

TEST(SettingsWatch, AWriteOfTheAppItselfIsNoChange) {
  WatchRig rig(R"({"outputs": 1})");
  rig.start();
  ASSERT_TRUE(rig.store->set_section("autostart", true));
  // An edit after the app's own write is heard, and it alone.
  save_by_rename(rig.file, R"({"outputs": 2, "autostart": true})");
  ASSERT_TRUE(rig.run_until([&] { return !rig.heard.empty(); }));
  // Silence cannot be waited for, so the later edit serves as a marker: had the app's own write
  // been heard, a list with `autostart` would stand beside this one.
  EXPECT_EQ(rig.heard, std::vector<SettingsStore::Sections>{{"outputs"}});
}

TEST(SettingsWatch, ABrokenOrDeeplyNestedEditKeepsTheRunningSettings) {
  for (std::string broken :
       {std::string(R"({"outputs": )"),
        "{\"outputs\": " + std::string(300000, '[') + std::string(300000, ']') + "}"}) {
    WatchRig rig(R"({"outputs": 1})");
    rig.start();
    save_by_rename(rig.file, broken);
    ASSERT_TRUE(rig.run_until([&] { return !rig.problems.empty(); }));
    EXPECT_TRUE(rig.heard.empty());
    EXPECT_EQ(rig.store->section("outputs"), 1);
    // The user's text stays where it is while they may still be editing it.
    EXPECT_EQ(read_text(rig.file), broken);
  }
}

TEST(SettingsWatch, ALinkedFileIsWatchedWhereItsTargetLives) {
  WatchRig rig(R"({"outputs": 1})");
  fs::path target = rig.folder / "dotfiles" / "settings.json";
  fs::create_directories(target.parent_path());
  // The move and the link come before start(), so the store and the watch meet a link from the
  // beginning.
  fs::rename(rig.file, target);
  fs::create_symlink("dotfiles/settings.json", rig.file);
  rig.start();
  // This rename happens inside dotfiles; the folder of the link sees no change, so a watch there
  // would miss it.
  save_by_rename(target, R"({"outputs": 2})");
  ASSERT_TRUE(rig.run_until([&] { return !rig.heard.empty(); }));
  EXPECT_EQ(rig.store->section("outputs"), 2);
}
