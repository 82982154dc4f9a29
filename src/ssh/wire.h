#pragma once

// The encodings of SSH key material: standard Base64 and the SSH wire format's big-endian
// integers and length-prefixed strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik::ssh {

std::string base64Encode(std::string_view data);
// Nothing when the text is not standard Base64 (line breaks are not accepted either).
std::optional<std::string> base64Decode(std::string_view text);

void putUint32(std::string& out, std::uint32_t value);
void putString(std::string& out, std::string_view value);

// Reads the wire format from the front of a byte string.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}
  std::optional<std::uint32_t> Uint32();
  std::optional<std::string_view> String();
  std::optional<std::string_view> Bytes(std::size_t count);
  std::string_view Rest() const { return data_; }

 private:
  std::string_view data_;
};

}  // namespace brenvik::ssh
