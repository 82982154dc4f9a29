/*
 * Reads and writes the per-user settings as JSON in the configuration directory. LoadGlobal falls
 * back to defaults when the file is absent or unreadable, and fails only when its content cannot
 * be decoded. SaveGlobal makes the directory owner-only and replaces the file atomically with
 * owner-only permissions. encode produces a fixed layout whose HTML-sensitive characters are
 * escaped after the JSON dump.
 */
#include "config/global.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "brenvik/build_settings.h"
#include "core/file.h"
#include "core/json.h"
#include "os/env.h"

namespace brenvik::config {

namespace {

// Owner-only directory and file modes, because the token is kept inside.
constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;

// Worked out from ConfigDir at each call, so a changed BRENVIK_CONFIG_DIR is picked up. Fails only
// when ConfigDir fails.
core::Result<std::string> settingsPath() {
  auto dir = ConfigDir();
  if (!dir) return dir;
  return core::JoinPath(*dir, "config.json");
}

// The settings file's layout: fixed key order, two-space indent, no final newline, and "<", ">",
// "&", U+2028 and U+2029 escaped so that the file is safe to paste into HTML or JavaScript.
std::string encode(const GlobalConfig& config) {
  core::JSON object = core::JSON::object();
  object["token"] = config.Token;
  object["api_url"] = config.APIURL;
  object["ssh_key_path"] = config.SSHKeyPath;
  static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\u2028", "\\u2028"},
      {"\u2029", "\\u2029"}};
  const std::string plain = core::DumpJSON(object, 2);
  std::string out;
  out.reserve(plain.size());
  for (std::string_view rest = plain; !rest.empty();) {
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [&](const auto& e) { return rest.starts_with(e.first); });
    if (escape != std::end(kEscapes)) {
      out += escape->second;
      rest.remove_prefix(escape->first.size());
    } else {
      out += rest.front();
      rest.remove_prefix(1);
    }
  }
  return out;
}

// Field errors name the "GlobalConfig" record; a JSON syntax error is returned as the parser gives
// it.
core::Result<GlobalConfig> decode(const std::string& content) {
  auto document = core::ParseJSON(content);
  if (!document) return core::Fail(document.error());
  GlobalConfig config;
  auto read = core::JSONFields(*document, "GlobalConfig")
                  .Field("token", config.Token)
                  .Field("api_url", config.APIURL)
                  .Field("ssh_key_path", config.SSHKeyPath)
                  .Done();
  if (!read) return core::Fail(read.error());
  return config;
}

}  // namespace

std::string DefaultAPIURL() { return fmt::format("https://{}/api/v1", settings::kWebHost); }

core::Result<std::string> ConfigDir() {
  // An empty variable counts as unset.
  if (std::string dir = os::Getenv("BRENVIK_CONFIG_DIR"); !dir.empty()) return dir;
  auto home = os::HomeDir();
  if (!home) return home;
  return core::JoinPath(*home, ".brenvik");
}

std::string DefaultSSHKeyPath() {
  // Falls back to a path relative to the working directory rather than failing.
  return core::JoinPath(ConfigDir().value_or(".brenvik"), "id_ed25519");
}

core::Result<GlobalConfig> LoadGlobal() {
  GlobalConfig defaults;
  defaults.APIURL = DefaultAPIURL();
  auto path = settingsPath();
  // No path and an unreadable file both give the defaults without error; only bad content fails
  // below.
  if (!path) return defaults;
  auto content = core::ReadFile(*path);
  if (!content) return defaults;
  auto config = decode(*content);
  if (!config) {
    return core::Fail(core::Wrap(
        config.error(),
        "fichier de configuration corrompu ({}) — supprimez-le et relancez : brenvik login : {}",
        *path));
  }
  // A file that stores an empty api_url still gets the default URL.
  if (config->APIURL.empty()) config->APIURL = defaults.APIURL;
  return config;
}

core::Status SaveGlobal(const GlobalConfig& config) {
  auto dir = ConfigDir();
  if (!dir) return core::Fail(dir.error());
  if (auto made = core::MkdirAll(*dir, kDirMode); !made) return made;
  // An existing directory too: the token must not sit where others can read or swap it.
  if (auto owned = core::MakeOwnerOnlyDir(*dir); !owned) {
    return core::Fail(core::Wrap(owned.error(), "dossier de configuration refusé : {}"));
  }
  // The token is in it: 0600 even over a file someone made readable by others.
  return core::WriteFileAtomic(core::JoinPath(*dir, "config.json"), encode(config), kFileMode,
                               core::ExistingMode::Replace);
}

core::Status ClearGlobal() {
  auto path = settingsPath();
  if (!path) return core::Fail(path.error());
  return core::RemoveFile(*path);
}

}  // namespace brenvik::config
