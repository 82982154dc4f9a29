#pragma once

// The digests the program needs from the system's cryptography: HMAC-SHA1 for the hashed host
// names of the known-hosts file ("|1|" salt "|" hash), SHA-256 for the content of published
// files.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

// Makes the operations below usable: loads what they need once per process; later calls give
// the same outcome.
core::Status LoadCrypto();

// The 20-byte HMAC-SHA1 of `data` keyed by `key`, empty when it cannot be computed. Only after
// LoadCrypto succeeded.
std::string HmacSha1(std::string_view key, std::string_view data);

// The SHA-256 of bytes given in pieces. Only after LoadCrypto succeeded.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) = delete;
  ~Sha256();

  void Update(std::span<const char> data);
  // The digest of everything given, in lower-case hexadecimal; an error when the library could
  // not compute it (never an empty text, which would compare equal to another). Ends the digest.
  core::Result<std::string> HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brenvik::ssh
