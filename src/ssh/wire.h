#pragma once

// The encodings of SSH key material: standard Base64 and the SSH wire format's big-endian
// integers and length-prefixed strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik::ssh {

// OpenSSH's private-key format: the PEM armour's first and last lines, and the bytes its
// decoded body starts with ("openssh-key-v1" and a NUL).
inline constexpr std::string_view kOpenSSHKeyBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpenSSHKeyEnd = "-----END OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpenSSHKeyMagic{"openssh-key-v1\0", 15};

// The Base64 body of the first PEM block of `text` that opens with `beginLine`, without its line
// breaks; empty when there is no such block.
std::string pemBody(std::string_view text, std::string_view beginLine);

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
