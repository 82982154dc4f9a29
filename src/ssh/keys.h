#pragma once

#include <string>

#include "core/error.h"

namespace brenvik::ssh {

// Writes a fresh Ed25519 key pair: the private key at `path` (OpenSSH format, unencrypted, 0600)
// and its public line at `path` + ".pub" (0644). Missing directories are created 0700. Existing
// files are overwritten. Errors come back without added context.
core::Status GenerateKeyPair(const std::string& path);

// The whole content of `path` + ".pub", unchanged.
core::Result<std::string> ReadPublicKey(const std::string& path);

}  // namespace brenvik::ssh
