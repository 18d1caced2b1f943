/*
 * Drives a store that keeps named JSON sections in one file, checking the disk as well as memory.
 * Reads come from the running copy; a write first takes in what the file now holds, then changes
 * one section and saves. A file that cannot be used is moved to a name ending in `.broken`.
 * Restarts are played by opening a second store on the same path.
 */
#include "settings/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace quellmora::settings;
namespace fs = std::filesystem;

namespace {

// The process id and test name in the path keep parallel test runs apart. The folder is not
// created here, so a test that writes files itself must create it first.
struct Folder {
  fs::path path =
      fs::temp_directory_path() / ("settings-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ~Folder() { fs::remove_all(path); }
};

}  // namespace

TEST(SettingsStore, SectionsSurviveARestartAndLeaveNoTemporaryFiles) {
  Folder folder;
  fs::path file = folder.path / "nested" / "settings.json";
  {
    // The inner scope ends this store first, so the second one can know the sections only from the
    // file. Neither folder above the file exists yet, so the store has to create them.
    SettingsStore store(file);
    EXPECT_TRUE(store.section("outputs").is_null());
    ASSERT_TRUE(store.set_section("outputs", {{"osc", {{"enabled", true}}}}));
    ASSERT_TRUE(store.set_section("autostart", true));
  }
  SettingsStore again(file);
  EXPECT_EQ(again.section("outputs")["osc"]["enabled"], true);
  EXPECT_EQ(again.section("autostart"), true);
  // One entry is settings.json itself; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(SettingsStore, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  Folder folder;
  fs::create_directories(folder.path);
  fs::path file = folder.path / "settings.json";
  // A cut-off object, valid JSON that is no object, and control bytes. The passes share one path,
  // so a later copy must replace the `.broken` file of the pass before.
  for (const char* bad : {"{\"outputs\": ", "[1, 2]", "\x01\x02"}) {
    std::ofstream(file) << bad;
    SettingsStore store(file);
    EXPECT_TRUE(store.section("outputs").is_null()) << bad;
    std::ifstream aside(file.string() + ".broken");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bad);
    // The bad file is moved rather than copied, which leaves the name free.
    EXPECT_FALSE(fs::exists(file));
  }
}

TEST(SettingsStore, FailedWriteKeepsTheOldValue) {
  Folder folder;
  fs::path file = folder.path / "settings.json";
  SettingsStore store(file);
  ASSERT_TRUE(store.set_section("outputs", 1));
  // A folder where the temporary file should go makes the write fail, even for root.
  fs::remove(file);
  // The directory takes the settings file's own name, and an ordinary file cannot be renamed over
  // a directory.
  fs::create_directory(file);
  auto written = store.set_section("outputs", 2);
  EXPECT_FALSE(written);
  EXPECT_EQ(store.section("outputs"), 1);
}

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file the way an editor saves: a new file renamed over the old one.
void save_as_editor(const fs::path& file, const std::string& text) {
  fs::path temporary = file.string() + ".editor~";
  // The unnamed stream closes at the end of this statement, so the whole text is written out
  // before the rename.
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, file);
}

// `levels` nested arrays inside the "outputs" section.
std::string deeply_nested(std::size_t levels) {
  return "{\"outputs\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

// The permission bits, for messages in octal.
unsigned mode_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  // The mask drops the file type bits. The zeroed struct makes a failed stat read as mode 0, which
  // matches no expected value here.
  return status.st_mode & 07777;
}

}  // namespace

TEST(SettingsStore, AWriteKeepsWhatWasEditedOnDiskInOtherSections) {
  Folder folder;
  fs::path file = folder.path / "settings.json";
  SettingsStore store(file);
  ASSERT_TRUE(store.set_section("outputs", {{"osc", {{"names", {{"bpmInt", "HeartRateInt"}}}}}}));
  save_as_editor(file, R"({"outputs": {"osc": {"names": {"bpmInt": "Pulse"}}}, "extra": 7})");

  ASSERT_TRUE(store.set_section("autostart", true));
  Json written = Json::parse(read_text(file));
  // The store itself last wrote `HeartRateInt`; finding `Pulse` shows that it read the file again
  // before writing instead of dumping its own copy.
  EXPECT_EQ(written["outputs"]["osc"]["names"]["bpmInt"], "Pulse");
  EXPECT_EQ(written["extra"], 7);
  EXPECT_EQ(written["autostart"], true);
  EXPECT_EQ(store.section("outputs")["osc"]["names"]["bpmInt"], "Pulse");

  // An edit that does not parse is kept aside; the other sections come from the running copy.
  save_as_editor(file, R"({"outputs": )");
  ASSERT_TRUE(store.set_section("autostart", false));
  written = Json::parse(read_text(file));
  EXPECT_EQ(written["outputs"]["osc"]["names"]["bpmInt"], "Pulse");
  EXPECT_EQ(written["autostart"], false);
  EXPECT_EQ(read_text(file.string() + ".broken"), R"({"outputs": )");
}

TEST(SettingsStore, ASymlinkedFileStaysALinkAndItsTargetIsWritten) {
  Folder folder;
  fs::create_directories(folder.path / "config");
  fs::create_directories(folder.path / "dotfiles");
  fs::path link = folder.path / "config" / "settings.json";
  fs::path target = folder.path / "dotfiles" / "settings.json";
  for (bool target_exists : {true, false}) {
    fs::remove(target);
    fs::remove(link);
    if (target_exists) std::ofstream(target) << R"({"kept": 1})";
    // A relative link target counts from the link's own folder, config. In the second pass the
    // link dangles, and the write must create the file it points to.
    fs::create_symlink("../dotfiles/settings.json", link);
    SettingsStore store(link);
    ASSERT_TRUE(store.set_section("outputs", 2)) << target_exists;
    EXPECT_TRUE(fs::is_symlink(link)) << target_exists;
    Json written = Json::parse(read_text(target));
    EXPECT_EQ(written["outputs"], 2) << target_exists;
    EXPECT_EQ(written.contains("kept"), target_exists);
    // No temporary file is left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), {}), 1);
  }
}

TEST(SettingsStore, ANewFileIsPrivateAndAnExistingOneKeepsItsMode) {
  Folder folder;
  fs::path file = folder.path / "settings.json";
  struct Case {
    ::mode_t umask;
    std::optional<::mode_t> existing;
    unsigned expected;
  };
  // New files must come out as 0600 under both umasks; an existing 0640 must survive umask 077,
  // which would cut a newly created file to 0600.
  for (Case c : {Case{022, std::nullopt, 0600}, Case{000, std::nullopt, 0600},
                 Case{022, 0640, 0640}, Case{077, 0640, 0640}}) {
    fs::remove_all(folder.path);
    if (c.existing) {
      fs::create_directories(folder.path);
      std::ofstream(file) << "{}";
      ::chmod(file.c_str(), *c.existing);
    }
    ::mode_t before = ::umask(c.umask);
    // The umask belongs to the whole process, so it is restored before the assertion, which could
    // leave the function early.
    SettingsStore store(file);
    quellmora::Status written = store.set_section("outputs", 1);
    ::umask(before);
    ASSERT_TRUE(written);
    EXPECT_EQ(mode_of(file), c.expected) << std::oct << "umask " << c.umask;
  }
}

TEST(SettingsStore, ADeeplyNestedFileIsKeptAsideAndTheStoreStartsEmpty) {
  Folder folder;
  fs::create_directories(folder.path);
  fs::path file = folder.path / "settings.json";
  // At this depth a parser that recursed once per level could run out of stack.
  std::string deep = deeply_nested(300000);
  std::ofstream(file) << deep;
  {
    SettingsStore store(file);
    EXPECT_TRUE(store.section("outputs").is_null());
    EXPECT_EQ(read_text(file.string() + ".broken"), deep);
    // The user is told where the file went, not only the log.
    EXPECT_NE(store.notice().find(file.string() + ".broken"), std::string::npos) << store.notice();
    ASSERT_TRUE(store.set_section("autostart", true));
  }
  SettingsStore again(file);
  EXPECT_EQ(again.section("autostart"), true);
  EXPECT_EQ(again.notice(), "");
  // Ordinary nesting is far below the limit.
  std::ofstream(file) << deeply_nested(20);
  SettingsStore shallow(file);
  EXPECT_TRUE(shallow.section("outputs").is_array());
}
