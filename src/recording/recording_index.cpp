/*
 * Turns recording summaries into the JSON text of the index file and back. On the way out,
 * write_index hands the text built by index_text and entry_json to write_whole_file; on the way
 * in, read_index loads the file and parse_index runs entry_of over its sessions. Reading is all or
 * nothing: one entry that does not parse fails the whole list, so callers do not mistake part of
 * an index for all of it. The helpers that read an entry throw, and parse_index turns that into a
 * failed Result.
 */
#include "recording/recording_index.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "recording/atomic_output.hpp"
#include "recording/recording_paths.hpp"
#include "recording/utc_time.hpp"

namespace quellmora::recording {
namespace {

using Json = nlohmann::json;

// An absent figure is written as null, so its key is still in the file; optional_of reads null and
// a missing key alike.
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A value of the wrong type is not treated as absent: get throws, and parse_index fails.
template <class T>
std::optional<T> optional_of(const Json& entry, const char* key) {
  auto found = entry.find(key);
  if (found == entry.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

Json entry_json(const RecordingSummary& session) {
  return {{"file", session.file_name},
          {"title", session.title},
          {"sensor_id", session.sensor_id},
          {"sensor_name", session.sensor_name},
          {"start", utc_text(session.start_unix_ms)},
          {"end", utc_text(session.end_unix_ms)},
          {"duration_ms", session.duration_ms},
          {"notifications", session.notifications},
          {"bpm_min", optional_json(session.bpm_min)},
          {"bpm_avg", optional_json(session.bpm_avg)},
          {"bpm_max", optional_json(session.bpm_max)},
          // Figures over the whole session, not a 5-minute window.
          {"hrv",
           {{"scope", "session"},
            {"rmssd_ms", optional_json(session.hrv.rmssd_ms)},
            {"sdnn_ms", optional_json(session.hrv.sdnn_ms)},
            {"beats", session.hrv.beats},
            {"excluded_percent", session.hrv.excluded_percent}}},
          {"recovered", session.recovered}};
}

// A missing key and a value that is no string throw from the JSON library; text that is no time
// throws here, so that all three take the same way out.
std::int64_t time_of(const Json& entry, const char* key) {
  auto parsed = parse_utc_text(entry.at(key).get<std::string>());
  if (!parsed) throw std::invalid_argument(std::string("bad time in ") + key);
  return *parsed;
}

// Fields read with at() must be there, and so must the hrv object. Those read with value() fall
// back to a default when the key is missing, but still throw when it holds another type.
RecordingSummary entry_of(const Json& entry) {
  RecordingSummary session;
  session.file_name = entry.at("file").get<std::string>();
  session.title = entry.value("title", "");
  session.sensor_id = entry.value("sensor_id", "");
  session.sensor_name = entry.value("sensor_name", "");
  session.start_unix_ms = time_of(entry, "start");
  session.end_unix_ms = time_of(entry, "end");
  session.duration_ms = entry.at("duration_ms").get<std::int64_t>();
  session.notifications = entry.at("notifications").get<std::uint64_t>();
  session.bpm_min = optional_of<std::uint16_t>(entry, "bpm_min");
  session.bpm_avg = optional_of<double>(entry, "bpm_avg");
  session.bpm_max = optional_of<std::uint16_t>(entry, "bpm_max");
  const Json& hrv = entry.at("hrv");
  session.hrv.rmssd_ms = optional_of<double>(hrv, "rmssd_ms");
  session.hrv.sdnn_ms = optional_of<double>(hrv, "sdnn_ms");
  session.hrv.beats = hrv.at("beats").get<std::size_t>();
  session.hrv.excluded_percent = hrv.at("excluded_percent").get<double>();
  session.recovered = entry.value("recovered", false);
  return session;
}

}  // namespace

std::string index_text(const std::vector<RecordingSummary>& sessions) {
  Json entries = Json::array();
  for (const auto& session : sessions) entries.push_back(entry_json(session));
  Json index = {{"version", kIndexVersion}, {"sessions", std::move(entries)}};
  // Indents by one space. The replace handler puts a replacement character where a title or sensor
  // name is not valid UTF-8; the default handler would throw and the index could not be written.
  return index.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<std::vector<RecordingSummary>> parse_index(std::string_view text) {
  // With exceptions off, broken JSON gives a discarded value, which is no object and so fails the
  // next check.
  Json index = Json::parse(text, nullptr, false);
  if (!index.is_object() || !index.contains("sessions") || !index["sessions"].is_array())
    return failure("the recordings index is unreadable");
  std::vector<RecordingSummary> sessions;
  sessions.reserve(index["sessions"].size());
  try {
    for (const auto& entry : index["sessions"]) sessions.push_back(entry_of(entry));
  } catch (const std::exception& error) {
    return failure(std::string("the recordings index is unreadable: ") + error.what());
  }
  return sessions;
}

Result<std::vector<RecordingSummary>> read_index(const std::filesystem::path& folder) {
  std::ifstream file(folder / kIndexFileName, std::ios::binary);
  if (!file) return failure("no recordings index in " + folder.string());
  std::ostringstream text;
  // An empty file leaves the text empty, which parse_index refuses as unreadable.
  text << file.rdbuf();
  return parse_index(text.str());
}

Status write_index(const std::filesystem::path& folder,
                   const std::vector<RecordingSummary>& sessions) {
  return write_whole_file(folder / kIndexFileName, index_text(sessions));
}

}  // namespace quellmora::recording
