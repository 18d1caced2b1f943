/*
 * Hashes a fixed 16-byte namespace followed by the upper-cased address pair with GLib's SHA-1,
 * then shapes the start of the digest into UUID text. Stored identifiers stay valid only while the
 * namespace bytes, the order of the two addresses, the slash and the upper-casing stay as they
 * are.
 */
#include "platform/ble/bluez/peripheral_id.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/glib/glib_ptr.hpp"

namespace quellmora::ble::bluez {
namespace {

// Namespace of Quellmora peripheral identifiers, 08a15dbc-29e3-41f2-92b1-59592a3467c9.
constexpr std::array<std::uint8_t, 16> kNamespace = {
    0x08, 0xa1, 0x5d, 0xbc, 0x29, 0xe3, 0x41, 0xf2, 0x92, 0xb1, 0x59, 0x59, 0x2a, 0x34, 0x67, 0xc9};

std::string upper(std::string_view text) {
  std::string result(text);
  for (auto& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string format_uuid(const std::array<std::uint8_t, 16>& b) {
  // 36 characters and the terminating null.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace

std::string peripheral_id(std::string_view adapter_address, std::string_view device_address) {
  // Upper-casing makes the letter case of the input irrelevant; separators are hashed as given.
  auto name = upper(adapter_address) + "/" + upper(device_address);
  using ChecksumPtr = std::unique_ptr<GChecksum, glib::Deleter<g_checksum_free>>;
  ChecksumPtr sha1(g_checksum_new(G_CHECKSUM_SHA1));
  g_checksum_update(sha1.get(), kNamespace.data(), kNamespace.size());
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(name.data()),
                    static_cast<gssize>(name.size()));
  std::array<std::uint8_t, 20> digest{};
  // In: room in the buffer; out: bytes written, 20 for SHA-1.
  gsize length = digest.size();
  g_checksum_get_digest(sha1.get(), digest.data(), &length);

  std::array<std::uint8_t, 16> uuid{};
  std::copy_n(digest.begin(), uuid.size(), uuid.begin());
  // Only the top bits are replaced: 0xc7 would become 0x57 here and 0x87 in the line below.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x50);  // version 5
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return format_uuid(uuid);
}

}  // namespace quellmora::ble::bluez
