/*
 * Computes HMAC-SHA1 and SHA-256 with OpenSSL's libcrypto, opened on first use through
 * os::LoadOnce and reached through crypto(). HmacSha1 is one call. Sha256 keeps an EVP digest
 * context that Update feeds and HexDigest finishes. A failed flag set by the constructor, any
 * failed update or the end of the digest makes later updates do nothing and a later HexDigest
 * return an error. All of it assumes LoadCrypto succeeded first, because crypto() dereferences the
 * loaded result without checking it.
 */
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "os/dynamic_library.h"
#include "ssh/crypto.h"

namespace brenvik::ssh {

namespace {

// OpenSSL's libcrypto, opened on first use like the other libraries (libraries.h); the SSH
// library loads it anyway.
struct CryptoLibrary {
  // Each pointer has the exact type of the OpenSSL declaration it is resolved from, so calls
  // through it are checked like direct calls.
  decltype(&::HMAC) HMAC = nullptr;
  decltype(&::EVP_sha1) EVP_sha1 = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
};

// Every Resolve call runs while the initializer list is built, before the loop looks at any
// result; the first failure in list order is the one returned.
core::Result<CryptoLibrary> loadCrypto() {
  auto library = os::DynamicLibrary::Open("libcrypto.so.3");
  if (!library) return core::Fail(library.error());
  CryptoLibrary f;
  for (auto status : {library->Resolve("HMAC", f.HMAC), library->Resolve("EVP_sha1", f.EVP_sha1),
                      library->Resolve("EVP_sha256", f.EVP_sha256),
                      library->Resolve("EVP_MD_CTX_new", f.EVP_MD_CTX_new),
                      library->Resolve("EVP_MD_CTX_free", f.EVP_MD_CTX_free),
                      library->Resolve("EVP_DigestInit_ex", f.EVP_DigestInit_ex),
                      library->Resolve("EVP_DigestUpdate", f.EVP_DigestUpdate),
                      library->Resolve("EVP_DigestFinal_ex", f.EVP_DigestFinal_ex)}) {
    if (!status) return core::Fail(status.error());
  }
  return f;
}

// Requires an earlier successful LoadCrypto; on a failed load there is no library to dereference.
const CryptoLibrary& crypto() { return **os::LoadOnce<loadCrypto>(); }

}  // namespace

core::Status LoadCrypto() {
  if (auto loaded = os::LoadOnce<loadCrypto>(); !loaded) return core::Fail(loaded.error());
  return {};
}

// EVP_MAX_MD_SIZE is enough for any digest; HMAC writes the actual length to `size`, 20 for SHA-1.
// A null return from HMAC is its failure, reported as an empty string.
std::string HmacSha1(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (crypto().HMAC(crypto().EVP_sha1(), key.data(), static_cast<int>(key.size()),
                    reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
                    &size) == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// `failed` is true when the context could not be made or initialised, after any failed update, and
// once the digest has been taken.
struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = crypto().EVP_MD_CTX_new();
  state_->failed = state_->context == nullptr ||
                   crypto().EVP_DigestInit_ex(state_->context, crypto().EVP_sha256(), nullptr) != 1;
}

// A moved-from Sha256 has a null state_, which the destructor checks for.
Sha256::Sha256(Sha256&&) noexcept = default;

Sha256::~Sha256() {
  if (state_ && state_->context != nullptr) crypto().EVP_MD_CTX_free(state_->context);
}

// Once a step has failed, later data is ignored, so the error surfaces only at HexDigest.
void Sha256::Update(std::span<const char> data) {
  if (state_->failed) return;
  state_->failed = crypto().EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1;
}

// Each byte becomes two lower-case hex digits (0x0a gives "0a"), so a SHA-256 digest of 32 bytes
// gives 64 characters. Finalising ends the context, hence `failed` is set so it is neither updated
// nor finalised again.
core::Result<std::string> Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (state_->failed || crypto().EVP_DigestFinal_ex(state_->context, digest, &size) != 1) {
    return core::Fail(core::Error("calcul SHA-256 impossible (libcrypto)"));
  }
  state_->failed = true;  // ended
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace brenvik::ssh
