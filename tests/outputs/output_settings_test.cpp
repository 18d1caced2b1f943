/*
 * Checks how stored JSON becomes OutputSettings and back. output_settings_from_json takes the JSON
 * and a default path for the text file, and to_json writes a form that it reads back unchanged. A
 * bad value is replaced by its default on its own, without an error and without losing its good
 * neighbours.
 */
#include "outputs/output_settings.hpp"

#include <gtest/gtest.h>

using namespace quellmora::outputs;

TEST(OutputSettings, EverythingIsOffByDefaultAndRoundTrips) {
  OutputSettings defaults = output_settings_from_json(nullptr, "/home/u/hr.txt");
  EXPECT_FALSE(defaults.browser_source.enabled);
  EXPECT_FALSE(defaults.browser_source.allow_lan);
  EXPECT_FALSE(defaults.text_file.enabled);
  EXPECT_FALSE(defaults.osc.enabled);
  EXPECT_EQ(defaults.browser_source.port, 9770);
  EXPECT_EQ(defaults.osc.host, "127.0.0.1");
  EXPECT_EQ(defaults.osc.port, 9000);
  EXPECT_EQ(defaults.text_file.path, "/home/u/hr.txt");

  OutputSettings changed = defaults;
  changed.browser_source = {true, 8123, true};
  changed.text_file = {true, "/tmp/x.txt"};
  changed.osc.enabled = true;
  changed.osc.prefix = "/avatar/parameters/hr/";
  changed.osc.names.beat_toggle = "Beat";
  changed.osc.names.rmssd = "Hrv";
  changed.osc.names.contact = "Worn";
  // The path "/other" must not appear in the result: the default path counts only when the JSON
  // has no usable one.
  EXPECT_EQ(output_settings_from_json(to_json(changed), "/other"), changed);
}

TEST(OutputSettings, BadValuesTakeTheirDefaults) {
  struct Case {
    Json json;
    OutputSettings expected;
  };
  // Builds the expected settings from the defaults, so each case states only what differs from
  // them.
  auto with = [](auto change) {
    OutputSettings settings = output_settings_from_json(nullptr, "/d.txt");
    change(settings);
    return settings;
  };
  // An empty path falls back to "/d.txt" while enabled stays true beside it. A prefix needs a
  // leading slash and gains a closing one, so "/hr" becomes "/hr/". Names with a space, "/" or "#"
  // are dropped.
  const Case cases[] = {
      {{{"browserSource", {{"port", 0}}}}, with([](auto&) {})},
      {{{"browserSource", {{"port", 70000}, {"enabled", "yes"}}}}, with([](auto&) {})},
      {{{"browserSource", {{"port", 9771.5}}}}, with([](auto&) {})},
      {{{"textFile", {{"enabled", true}, {"path", ""}}}},
       with([](auto& s) { s.text_file.enabled = true; })},
      {{{"osc", {{"host", 12}, {"port", -1}}}}, with([](auto&) {})},
      {{{"osc", {{"prefix", "avatar"}}}}, with([](auto&) {})},
      {{{"osc", {{"prefix", "/avatar/parameters"}}}}, with([](auto&) {})},
      {{{"osc", {{"prefix", "/hr"}}}}, with([](auto& s) { s.osc.prefix = "/hr/"; })},
      {{{"osc", {{"names", {{"bpmInt", "Heart Rate"}, {"connected", "a/b"}}}}}},
       with([](auto&) {})},
      {{{"osc", {{"names", {{"rmssd", "R#"}, {"contact", ""}}}}}}, with([](auto&) {})},
      {Json::array(), with([](auto&) {})},
  };
  for (const auto& test : cases)
    EXPECT_EQ(output_settings_from_json(test.json, "/d.txt"), test.expected) << test.json.dump();
}
