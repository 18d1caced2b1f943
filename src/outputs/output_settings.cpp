/*
 * Reads the outputs' settings from JSON, repairing them field by field, and writes them back under
 * the same keys. Reading starts from a freshly built record, whose defaults serve as fallbacks, so
 * one bad value does not cost the others. The small helpers each check one kind of value, and the
 * OSC ones build on the plain text check.
 */
#include "outputs/output_settings.hpp"

#include "platform/json_fields.hpp"

namespace quellmora::outputs {
namespace {

using json::boolean_or;
using json::member;

std::uint16_t port_or(const Json& value, std::uint16_t fallback) {
  if (!value.is_number_integer()) return fallback;
  // The range is checked in 64 bits before narrowing: 65537 cast straight to 16 bits would come
  // out as port 1. Port 0 takes the fallback too, as does a number written as a string.
  auto port = value.get<std::int64_t>();
  return port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : fallback;
}

std::string text_or(const Json& value, const std::string& fallback) {
  // An empty string counts as no value, so callers with a non-empty fallback get a non-empty
  // result.
  if (!value.is_string() || value.get<std::string>().empty()) return fallback;
  return value.get<std::string>();
}

// An OSC address part: printable, without spaces or the characters OSC patterns reserve.
std::string osc_name_or(const Json& value, const std::string& fallback) {
  std::string name = text_or(value, fallback);
  // One bad character rejects the whole name instead of being stripped: "Heart Rate" gives the
  // fallback, not "HeartRate".
  for (unsigned char c : name)
    if (c <= ' ' || c >= 0x7f || std::string_view("#*,/?[]{}").find(c) != std::string_view::npos)
      return fallback;
  return name;
}

std::string osc_prefix_or(const Json& value, const std::string& fallback) {
  std::string prefix = text_or(value, fallback);
  // front() needs a non-empty string, which text_or() ensures as long as the fallback is not
  // empty.
  if (prefix.front() != '/' || prefix.find_first_of(" #*,?[]{}") != std::string::npos)
    return fallback;
  // The message builders join prefix and name directly, so "/avatar" has to become "/avatar/"
  // here.
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

OscNames osc_names_from_json(const Json& json) {
  OscNames names;
  names.bpm_int = osc_name_or(member(json, "bpmInt"), names.bpm_int);
  names.bpm_float01 = osc_name_or(member(json, "bpmFloat01"), names.bpm_float01);
  names.bpm_float = osc_name_or(member(json, "bpmFloat"), names.bpm_float);
  names.beat_toggle = osc_name_or(member(json, "beatToggle"), names.beat_toggle);
  names.connected = osc_name_or(member(json, "connected"), names.connected);
  names.rmssd = osc_name_or(member(json, "rmssd"), names.rmssd);
  names.contact = osc_name_or(member(json, "contact"), names.contact);
  return names;
}

}  // namespace

OutputSettings output_settings_from_json(const Json& json, const std::string& default_text_path) {
  // The fallbacks come from this new record and not from the settings in force: a rejected port
  // returns to 9770, not to the port used before.
  OutputSettings settings;
  const Json& browser = member(json, "browserSource");
  auto& source = settings.browser_source;
  source.enabled = boolean_or(member(browser, "enabled"), source.enabled);
  source.port = port_or(member(browser, "port"), source.port);
  source.allow_lan = boolean_or(member(browser, "allowLan"), source.allow_lan);

  const Json& text = member(json, "textFile");
  settings.text_file.enabled = boolean_or(member(text, "enabled"), false);
  settings.text_file.path = text_or(member(text, "path"), default_text_path);

  const Json& osc_json = member(json, "osc");
  auto& osc = settings.osc;
  osc.enabled = boolean_or(member(osc_json, "enabled"), osc.enabled);
  osc.host = text_or(member(osc_json, "host"), osc.host);
  osc.port = port_or(member(osc_json, "port"), osc.port);
  osc.prefix = osc_prefix_or(member(osc_json, "prefix"), osc.prefix);
  osc.names = osc_names_from_json(member(osc_json, "names"));
  return settings;
}

// The keys have to stay in step with output_settings_from_json(), because what is written here is
// what the next start reads.
Json to_json(const OutputSettings& settings) {
  const auto& names = settings.osc.names;
  return {
      {"browserSource",
       {{"enabled", settings.browser_source.enabled},
        {"port", settings.browser_source.port},
        {"allowLan", settings.browser_source.allow_lan}}},
      {"textFile", {{"enabled", settings.text_file.enabled}, {"path", settings.text_file.path}}},
      {"osc",
       {{"enabled", settings.osc.enabled},
        {"host", settings.osc.host},
        {"port", settings.osc.port},
        {"prefix", settings.osc.prefix},
        {"names",
         {{"bpmInt", names.bpm_int},
          {"bpmFloat01", names.bpm_float01},
          {"bpmFloat", names.bpm_float},
          {"beatToggle", names.beat_toggle},
          {"connected", names.connected},
          {"rmssd", names.rmssd},
          {"contact", names.contact}}}}},
  };
}

}  // namespace quellmora::outputs
