/*
 * Feeds JSON texts to the settings parser and pins which ones it accepts and which refusal text
 * the others get: nested too deep, or not an object.
 */
#include "settings/settings_document.hpp"

#include <gtest/gtest.h>

using namespace quellmora::settings;

namespace {

// An object holding `levels` - 1 nested arrays: `levels` levels in all.
std::string nested(int levels) {
  // The object itself is one level, so nested(64) is the object around 63 arrays; `levels` must be
  // at least 2, as 1 would leave the key without a value.
  return "{\"a\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

}  // namespace

TEST(SettingsDocument, OnlyAnObjectWithinTheDepthLimitIsASettingsDocument) {
  struct Case {
    std::string text;
    const char* problem;  // null: accepted
  };
  for (const Case& c : {Case{"{}", nullptr}, Case{nested(kMaxDepth), nullptr},
                        Case{nested(kMaxDepth + 1), "nested deeper than 64 levels"},
                        Case{"[" + nested(kMaxDepth) + "]", "nested deeper than 64 levels"},
                        Case{"[1, 2]", "not a JSON object"}, Case{"{\"a\": ", "not a JSON object"},
                        Case{"", "not a JSON object"}}) {
    auto parsed = parse_settings_document(c.text);
    if (c.problem)
      EXPECT_EQ(parsed ? "accepted" : parsed.error(), c.problem) << c.text.substr(0, 40);
    else
      EXPECT_TRUE(parsed) << c.text.substr(0, 40);
  }
}
