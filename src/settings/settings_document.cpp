/*
 * Turns a settings file into a document or a reason why there is none. The bytes are read whole,
 * then parsed under the depth limit, and the result must be an object. Errors from the system and
 * errors in the text stay apart as different outcomes, because callers treat an unreadable file
 * differently from a broken one.
 */
#include "settings/settings_document.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quellmora::settings {
namespace {

bool opens_a_level(Json::parse_event_t event) {
  return event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
}

DocumentRead cannot_read(int error) {
  // ENOENT also covers a missing folder on the way and a link whose target does not exist.
  if (error == ENOENT) return {ReadOutcome::kMissing, Json::object(), {}};
  return {
      ReadOutcome::kCannotRead, {}, "cannot be read (" + std::string(std::strerror(error)) + ")"};
}

// The whole file, or the errno that stopped the read.
std::expected<std::string, int> read_bytes(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<Json> parse_settings_document(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its levels on the heap; dropping what lies below the limit keeps the
  // document it builds shallow.
  auto limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    // The parser passes the number of levels already open: the outermost object comes with depth
    // 0, the 64th level with 63, and the 65th with 64, which is refused.
    if (opens_a_level(event) && depth >= kMaxDepth) too_deep = true;
    return !too_deep;
  };
  Json document = Json::parse(text, limit, false);
  // Tested first, since dropping values can leave the document discarded, and the message below
  // would then hide the real reason. With false as its last argument, parse reports bad syntax as
  // a discarded value instead of throwing.
  if (too_deep) return failure("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (document.is_discarded() || !document.is_object()) return failure("not a JSON object");
  return document;
}

DocumentRead read_settings_document(const std::filesystem::path& file) {
  auto bytes = read_bytes(file);
  if (!bytes) return cannot_read(bytes.error());
  auto document = parse_settings_document(*bytes);
  if (!document) return {ReadOutcome::kBroken, {}, document.error()};
  return {ReadOutcome::kRead, std::move(*document), {}};
}

}  // namespace quellmora::settings
