/*
 * Provides HMAC-SHA1 on POSIX by resolving HMAC and EVP_sha1 from libcrypto at run time, once per
 * process through os::LoadOnce. LoadHmacSha1 reports whether that load worked. HmacSha1 uses the
 * cached result directly and so requires that earlier success.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "os/dynamic_library.h"
#include "ssh/hmac.h"

namespace brenvik::ssh {

namespace {

// OpenSSL's libcrypto, opened on first use like the other libraries (libraries.h); the SSH
// library loads it anyway.
struct CryptoLibrary {
  decltype(&::HMAC) HMAC = nullptr;
  decltype(&::EVP_sha1) EVP_sha1 = nullptr;
};

core::Result<CryptoLibrary> loadCrypto() {
  auto library = os::DynamicLibrary::Open("libcrypto.so.3");
  if (!library) return core::Fail(library.error());
  CryptoLibrary functions;
  // Both names are resolved before either status is checked, and the first failure is returned.
  for (auto status : {library->Resolve("HMAC", functions.HMAC),
                      library->Resolve("EVP_sha1", functions.EVP_sha1)}) {
    if (!status) return core::Fail(status.error());
  }
  return functions;
}

}  // namespace

core::Status LoadHmacSha1() {
  if (auto loaded = os::LoadOnce<loadCrypto>(); !loaded) return core::Fail(loaded.error());
  return {};
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  // Unwraps the cached Result without checking it, which holds only after LoadHmacSha1 succeeded.
  const CryptoLibrary& crypto = **os::LoadOnce<loadCrypto>();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (crypto.HMAC(crypto.EVP_sha1(), key.data(), static_cast<int>(key.size()),
                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
                  &size) == nullptr) {
    // A null return from HMAC yields the empty string that callers treat as no digest.
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace brenvik::ssh
