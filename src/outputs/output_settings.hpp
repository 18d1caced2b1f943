#pragma once
// The outputs' settings as stored in the "outputs" section of the settings file and as the
// settings panel edits them. Every field is repaired on reading: a bad value takes its default.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace quellmora::outputs {

using Json = nlohmann::ordered_json;

struct BrowserSourceSettings {
  bool enabled = false;
  std::uint16_t port = 9770;
  // Serve on every interface (a second streaming PC) instead of the loopback address alone.
  bool allow_lan = false;
  bool operator==(const BrowserSourceSettings&) const = default;
};

struct TextFileSettings {
  bool enabled = false;
  std::string path;
  bool operator==(const TextFileSettings&) const = default;
};

struct OscNames {
  std::string bpm_int = "HeartRateInt";
  std::string bpm_float01 = "HeartRateFloat01";
  std::string bpm_float = "HeartRateFloat";
  std::string beat_toggle = "HeartBeatToggle";
  std::string connected = "HeartRateConnected";
  std::string rmssd = "HeartRateRmssd";
  std::string contact = "HeartRateContact";
  bool operator==(const OscNames&) const = default;
};

struct OscSettings {
  bool enabled = false;
  std::string host = "127.0.0.1";
  std::uint16_t port = 9000;
  std::string prefix = "/avatar/parameters/";
  OscNames names;
  bool operator==(const OscSettings&) const = default;
};

struct OutputSettings {
  BrowserSourceSettings browser_source;
  TextFileSettings text_file;
  OscSettings osc;
  bool operator==(const OutputSettings&) const = default;
};

// `default_text_path` stands in for a missing or empty text file path.
OutputSettings output_settings_from_json(const Json& json, const std::string& default_text_path);
Json to_json(const OutputSettings& settings);

}  // namespace quellmora::outputs
