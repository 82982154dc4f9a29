// clang-format off
#include "core/win32.h"  // windows.h, which bcrypt.h needs first
#include <bcrypt.h>
// clang-format on

#include "os/dynamic_library.h"
#include "ssh/hmac.h"

namespace brenvik::ssh {

namespace {

// Windows' own cryptography (CNG), opened once; the handle lives as long as the process.
core::Result<BCRYPT_ALG_HANDLE> openHmacSha1() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return core::Fail(core::Error("HMAC-SHA1 indisponible"));
  }
  return algorithm;
}

PUCHAR bytes(std::string_view text) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

}  // namespace

core::Status LoadHmacSha1() {
  if (auto opened = os::LoadOnce<openHmacSha1>(); !opened) return core::Fail(opened.error());
  return {};
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  const BCRYPT_ALG_HANDLE algorithm = **os::LoadOnce<openHmacSha1>();
  std::string digest(20, '\0');
  const NTSTATUS status =
      BCryptHash(algorithm, bytes(key), static_cast<ULONG>(key.size()), bytes(data),
                 static_cast<ULONG>(data.size()), bytes(digest), static_cast<ULONG>(digest.size()));
  return BCRYPT_SUCCESS(status) ? digest : std::string();
}

}  // namespace brenvik::ssh
