/*
 * Generates an Ed25519 key pair with the SSH library and writes it as OpenSSH files. The library's
 * own private-key export is decoded only to recover the check integer and the key bytes.
 * openSSHPrivateKey then re-encodes them in OpenSSH's layout with 64-character lines. The private
 * key is written before the public line, each atomically and with its own permissions.
 */
#include "ssh/keys.h"

#include <string_view>

#include "core/file.h"
#include "ssh/handles.h"
#include "ssh/libraries.h"
#include "ssh/wire.h"

namespace brenvik::ssh {

namespace {

constexpr std::size_t kLineWidth = 64;
// Padding of the secret section rounds its length up to a multiple of this.
constexpr std::size_t kBlockSize = 8;  // of the cipher "none"

struct Ed25519Key {
  std::uint32_t check = 0;
  std::string publicKey;   // 32 bytes
  std::string privateKey;  // 64 bytes: seed and public key
};

core::Error encodingError() { return core::Error("encodage de la clé privée impossible"); }

// The key material of the library's own export; its layout (one long line, padding to 16) is
// not OpenSSH's, so the key is encoded again below.
core::Result<Ed25519Key> exportedKey(ssh_key key) {
  char* exported = nullptr;
  if (libssh().ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &exported) != SSH_OK) {
    return core::Fail(encodingError());
  }
  const std::string armoured = exported;
  libssh().ssh_string_free_char(exported);
  // pemBody strips the armour lines around the Base64 body; a body that fails to decode or lacks
  // the magic is rejected.
  const auto blob = base64Decode(pemBody(armoured, kOpenSSHKeyBegin));
  if (!blob || !blob->starts_with(kOpenSSHKeyMagic)) return core::Fail(encodingError());
  WireReader outer(std::string_view(*blob).substr(kOpenSSHKeyMagic.size()));
  // These fields are read only to advance past them; their values are not checked.
  outer.String();  // cipher
  outer.String();  // key-derivation function
  outer.String();  // its options
  outer.Uint32();  // number of keys
  outer.String();  // public key blob
  const auto secret = outer.String();
  if (!secret) return core::Fail(encodingError());
  WireReader inner(*secret);
  Ed25519Key result;
  const auto check = inner.Uint32();
  // The second check integer is skipped and not compared with the first.
  inner.Uint32();
  const auto type = inner.String();
  const auto publicKey = inner.String();
  const auto privateKey = inner.String();
  // Any missing field, another key type, or sizes other than 32 and 64 bytes all report the same
  // encoding error.
  if (!check || type != "ssh-ed25519" || !publicKey || publicKey->size() != 32 || !privateKey ||
      privateKey->size() != 64) {
    return core::Fail(encodingError());
  }
  result.check = *check;
  result.publicKey = *publicKey;
  result.privateKey = *privateKey;
  return result;
}

std::string wrapLines(std::string_view text) {
  std::string out;
  // Every line, including the last, ends with a newline: 100 characters give a line of 64 and one
  // of 36, and empty text gives an empty string.
  for (std::size_t i = 0; i < text.size(); i += kLineWidth) {
    out += text.substr(i, kLineWidth);
    out += '\n';
  }
  return out;
}

// OpenSSH's private-key format, unencrypted: cipher and key-derivation "none", one key, equal
// check integers, empty comment, padding 1, 2, 3... to the cipher's block size.
std::string openSSHPrivateKey(const Ed25519Key& key) {
  std::string publicBlob;
  putString(publicBlob, "ssh-ed25519");
  putString(publicBlob, key.publicKey);

  std::string secret;
  // The check integer is written twice because the format expects two equal copies.
  putUint32(secret, key.check);
  putUint32(secret, key.check);
  putString(secret, "ssh-ed25519");
  putString(secret, key.publicKey);
  putString(secret, key.privateKey);
  putString(secret, "");
  // Pads with bytes 1, 2, 3…: a 45-byte secret gets 1, 2, 3 to reach 48, and a multiple of 8 gets
  // none.
  for (char pad = 1; secret.size() % kBlockSize != 0; ++pad) secret += pad;

  std::string blob(kOpenSSHKeyMagic);
  putString(blob, "none");
  putString(blob, "none");
  putString(blob, "");
  putUint32(blob, 1);
  putString(blob, publicBlob);
  putString(blob, secret);
  return fmt::format("{}\n{}{}\n", kOpenSSHKeyBegin, wrapLines(base64Encode(blob)), kOpenSSHKeyEnd);
}

core::Result<std::string> authorizedKeyLine(ssh_key key) {
  char* base64 = nullptr;
  if (libssh().ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) {
    return core::Fail(core::Error("encodage de la clé publique impossible"));
  }
  LibraryString owned(base64);
  // The library gives only the Base64 body, so the type and newline are added here; the copy is
  // made before owned frees the library string.
  return "ssh-ed25519 " + std::string(base64) + "\n";
}

std::string parentDir(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A bare file name yields "" so no directory is made, and "/key" yields "/".
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

core::Status GenerateKeyPair(const std::string& path) {
  if (auto loaded = LoadSsh(); !loaded) return core::Fail(loaded.error());
  if (const std::string dir = parentDir(path); !dir.empty()) {
    if (auto made = core::MkdirAll(dir, 0700); !made) return made;
  }
  ssh_key raw = nullptr;
  if (libssh().ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &raw) != SSH_OK) {
    return core::Fail(core::Error("génération de la clé Ed25519 impossible"));
  }
  KeyHandle key(raw);
  auto material = exportedKey(key.get());
  if (!material) return core::Fail(material.error());
  auto publicLine = authorizedKeyLine(key.get());
  if (!publicLine) return core::Fail(publicLine.error());
  // If the private key cannot be written, the .pub file is left untouched.
  if (auto written = core::WriteFileAtomic(path, openSSHPrivateKey(*material), 0600); !written)
    return written;
  return core::WriteFileAtomic(path + ".pub", *publicLine, 0644);
}

core::Result<std::string> ReadPublicKey(const std::string& path) {
  return core::ReadFile(path + ".pub");
}

}  // namespace brenvik::ssh
