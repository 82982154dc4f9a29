// clang-format off
#include "core/win32.h"  // windows.h, which bcrypt.h needs first
#include <bcrypt.h>
// clang-format on

#include <fmt/format.h>

#include "os/dynamic_library.h"
#include "ssh/crypto.h"

namespace brenvik::ssh {

namespace {

// Windows' own cryptography (CNG), opened once; the handles live as long as the process.
struct Algorithms {
  // One handle opened with the HMAC flag, used keyed, and one plain SHA-256 handle.
  BCRYPT_ALG_HANDLE hmacSha1 = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
};

// Opens both providers once through os::LoadOnce; if either cannot be opened, LoadCrypto fails and
// none of these operations may be used.
core::Result<Algorithms> openAlgorithms() {
  Algorithms opened;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened.hmacSha1, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return core::Fail(core::Error("HMAC-SHA1 indisponible"));
  }
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&opened.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return core::Fail(core::Error("SHA-256 indisponible"));
  }
  return opened;
}

// Requires an earlier successful LoadCrypto; the loaded result is dereferenced without a check.
const Algorithms& algorithms() { return **os::LoadOnce<openAlgorithms>(); }

// CNG takes non-const byte pointers even for inputs, hence the const_cast; the same helper also
// gives the output buffer of HmacSha1.
PUCHAR bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

core::Status LoadCrypto() {
  if (auto opened = os::LoadOnce<openAlgorithms>(); !opened) return core::Fail(opened.error());
  return {};
}

// The buffer is sized in advance to SHA-1's 20-byte output, which BCryptHash fills; on failure an
// empty string replaces it.
std::string HmacSha1(std::string_view key, std::string_view data) {
  std::string digest(20, '\0');
  const NTSTATUS status =
      BCryptHash(algorithms().hmacSha1, bytes(key), static_cast<ULONG>(key.size()), bytes(data),
                 static_cast<ULONG>(data.size()), bytes(digest), static_cast<ULONG>(digest.size()));
  return BCRYPT_SUCCESS(status) ? digest : std::string();
}

// `failed` is set by a failed hash creation, a failed update, or once the digest has been taken.
struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

// The provider allocates the hash object itself (no buffer given).
Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->failed = !BCRYPT_SUCCESS(
      BCryptCreateHash(algorithms().sha256, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

// A moved-from object has a null state_, which the destructor checks before destroying the hash.
Sha256::Sha256(Sha256&&) noexcept = default;

Sha256::~Sha256() {
  if (state_ && state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

// After any failure the data is ignored, and the failure shows at HexDigest.
void Sha256::Update(std::span<const char> data) {
  if (state_->failed) return;
  state_->failed = !BCRYPT_SUCCESS(BCryptHashData(state_->hash,
                                                  bytes(std::string_view(data.data(), data.size())),
                                                  static_cast<ULONG>(data.size()), 0));
}

// SHA-256 gives exactly 32 bytes, so a fixed buffer of that size is passed, and the hex text
// always has 64 characters. The hash cannot be finished twice, so it is then marked failed.
core::Result<std::string> Sha256::HexDigest() {
  unsigned char digest[32];
  if (state_->failed || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) {
    return core::Fail(core::Error("calcul SHA-256 impossible (CNG)"));
  }
  state_->failed = true;  // ended
  std::string hex;
  for (const unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace brenvik::ssh
