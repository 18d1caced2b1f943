/*
 * Checks that a command line becomes either options to start with or an exit carrying a status and
 * a text. The tests pass argument lists, without the program's own name, through one helper with a
 * fixed version and look at which side of the variant comes back. Accepted lines give options,
 * help and version give status 0, and mistakes give status 2 with the problem ahead of the usage.
 */
#include "shell/launch_options.hpp"

#include <gtest/gtest.h>

namespace quellmora::shell {
namespace {

std::variant<LaunchOptions, LaunchExit> parse(std::vector<std::string_view> arguments) {
  return parse_launch_options(arguments, "1.2.3");
}

TEST(LaunchOptions, AcceptedLines) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool hidden;
    // Empty means that no --connect was given. An explicit empty value is refused as a mistake, so
    // the two can't be confused.
    std::string connect;
  };
  const Case cases[] = {
      {{}, false, ""},
      {{"--hidden"}, true, ""},
      {{"--hidden", "--hidden"}, true, ""},
      {{"--connect", "Pulse Strap"}, false, "Pulse Strap"},
      {{"--connect=C0:FF:EE:00:00:02", "--hidden"}, true, "C0:FF:EE:00:00:02"},
      // A name that looks like an option is still the value.
      {{"--connect", "--hidden"}, false, "--hidden"},
      {{"--connect", "A", "--connect", "B"}, false, "B"},
  };
  for (const auto& [arguments, hidden, connect] : cases) {
    auto parsed = parse(arguments);
    // Has to come before std::get, which throws if the variant holds the exit instead.
    ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed)) << arguments.size();
    EXPECT_EQ(std::get<LaunchOptions>(parsed).hidden, hidden);
    EXPECT_EQ(std::get<LaunchOptions>(parsed).connect, connect);
  }
}

TEST(LaunchOptions, HelpAndVersionEndTheProgramWithStatusZero) {
  // The valid option in front must not keep --help from ending the program.
  auto help = std::get<LaunchExit>(parse({"--hidden", "--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.text.find("--hidden"), std::string::npos);
  EXPECT_NE(help.text.find("--connect=NAME_OR_ID"), std::string::npos);
  EXPECT_NE(help.text.find("--version"), std::string::npos);
  auto version = std::get<LaunchExit>(parse({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "quellmora-desktop 1.2.3\n");
}

TEST(LaunchOptions, MistakesNameTheProblemAndShowTheUsage) {
  const std::pair<std::vector<std::string_view>, const char*> cases[] = {
      {{"--hiden"}, "unknown option --hiden"},
      {{"hidden"}, "unknown option hidden"},
      {{"--hidden=yes"}, "option --hidden takes no value"},
      {{"-x"}, "unknown option -x"},
      {{"--connect"}, "option --connect needs a value"},
      {{"--connect="}, "option --connect needs a value"},
      {{"--hidden", "--connect", ""}, "option --connect needs a value"},
  };
  for (const auto& [arguments, problem] : cases) {
    auto parsed = parse(arguments);
    ASSERT_TRUE(std::holds_alternative<LaunchExit>(parsed)) << problem;
    const auto& exit = std::get<LaunchExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    // rfind from position 0 can match only at the very start, so the problem has to be the first
    // line of the text.
    EXPECT_EQ(exit.text.rfind(std::string("quellmora-desktop: ") + problem + "\n", 0), 0u)
        << exit.text;
    EXPECT_NE(exit.text.find("Usage:"), std::string::npos);
  }
}

}  // namespace
}  // namespace quellmora::shell
