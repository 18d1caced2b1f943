/*
 * Checks that a style passed to keep() reaches the settings file after a rest or on flush(), and
 * what stored data of the wrong kind and failed writes lead to. StyleRig supplies the folder, the
 * GLib context and the list of write outcomes; a delayed write happens while run_for() turns that
 * context. Contents are read back through a fresh SettingsStore, so the checks see the file and
 * not the object under test.
 */
#include "outputs/style_memory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace quellmora;
using namespace quellmora::outputs;
namespace fs = std::filesystem;

namespace {

// A GLib context of the test's own as the thread's default, for the delayed write.
struct StyleRig {
  fs::path folder =
      fs::temp_directory_path() / ("style-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  glib::MainContextPtr context{g_main_context_new()};
  std::vector<Status> outcomes;

  StyleRig() { g_main_context_push_thread_default(context.get()); }
  ~StyleRig() {
    // Popped while the context is still alive: the member drops its reference after this body has
    // run.
    g_main_context_pop_thread_default(context.get());
    fs::remove_all(folder);
  }
  std::shared_ptr<settings::SettingsStore> store(const fs::path& file) {
    return std::make_shared<settings::SettingsStore>(file);
  }
  StyleMemory::WriteListener listener() {
    return [this](const Status& outcome) { outcomes.push_back(outcome); };
  }
  // FALSE keeps an iteration from blocking, so the loop polls until the span is over.
  void run_for(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(context.get(), FALSE);
  }
  Json stored(const fs::path& file) { return settings::SettingsStore(file).section(kStyleSection); }
};

}  // namespace

TEST(StyleMemory, AStyleIsWrittenOnceItRestsAndAtOnceWhenFlushed) {
  StyleRig rig;
  fs::path file = rig.folder / "settings.json";
  StyleMemory memory(rig.store(file), rig.listener(), std::chrono::milliseconds(20));
  EXPECT_EQ(memory.load(), Json::object());
  memory.keep({{"n", 1}});
  // Replaces the first style within the same 20 ms rest, so one outcome and n = 2 are expected
  // below.
  memory.keep({{"n", 2}});
  EXPECT_TRUE(rig.outcomes.empty());
  EXPECT_TRUE(rig.stored(file).is_null());
  rig.run_for(std::chrono::milliseconds(200));
  ASSERT_EQ(rig.outcomes.size(), 1u);
  EXPECT_TRUE(rig.outcomes[0]);
  EXPECT_EQ(rig.stored(file), Json({{"n", 2}}));

  memory.keep({{"n", 3}});
  memory.flush();
  EXPECT_EQ(rig.stored(file), Json({{"n", 3}}));
  rig.run_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.outcomes.size(), 2u);  // the flushed style is not written again

  EXPECT_EQ(StyleMemory(rig.store(file), nullptr).load(), Json({{"n", 3}}));
}

TEST(StyleMemory, AStoredStyleThatIsNoObjectReadsAsNone) {
  StyleRig rig;
  fs::path file = rig.folder / "settings.json";
  ASSERT_TRUE(rig.store(file)->set_section(kStyleSection, "mini"));
  EXPECT_EQ(StyleMemory(rig.store(file), nullptr).load(), Json::object());
}

TEST(StyleMemory, AWriteThatFailsIsReported) {
  StyleRig rig;
  fs::path file = rig.folder / "blocked" / "settings.json";
  StyleMemory memory(rig.store(file), rig.listener());
  fs::create_directories(rig.folder);
  std::ofstream(rig.folder / "blocked") << "a file where the folder should be";
  memory.keep({{"n", 1}});
  // The outcome is expected right after this call, without a turn of the context.
  memory.flush();
  ASSERT_EQ(rig.outcomes.size(), 1u);
  EXPECT_FALSE(rig.outcomes[0]);
}
