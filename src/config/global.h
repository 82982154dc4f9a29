#pragma once

#include <string>

#include "core/error.h"

namespace brenvik::config {

// The per-user settings, kept in "config.json" of the configuration directory.
struct GlobalConfig {
  std::string Token;       // empty: nobody is logged in
  std::string APIURL;      // base URL of the provider's REST API
  std::string SSHKeyPath;  // private key used to reach the hosting account

  bool operator==(const GlobalConfig&) const = default;
};

// "https://" + the provider's web host + "/api/v1".
std::string DefaultAPIURL();

// BRENVIK_CONFIG_DIR when set and non-empty, else ~/.brenvik; worked out again at every call.
// Fails only when neither the variable nor the home directory is known.
core::Result<std::string> ConfigDir();

// The configuration directory's "id_ed25519". Without a configuration directory, the relative
// path ".brenvik/id_ed25519". No file access.
std::string DefaultSSHKeyPath();

// The settings as stored; an unreadable or missing file gives the defaults (empty token and key
// path, the default API URL) and no error. A file that cannot be decoded fails with
// "fichier de configuration corrompu (<path>) — supprimez-le et relancez : brenvik login : <why>".
core::Result<GlobalConfig> LoadGlobal();

// Writes the whole file, 0600 whatever the old one's mode was, in a 0700 directory created if
// needed, replacing the old one in a single step.
core::Status SaveGlobal(const GlobalConfig& config);

// Deletes the settings file; "does not exist" is reported (core::IsNotFound) for callers to tell
// apart.
core::Status ClearGlobal();

}  // namespace brenvik::config
