/*
 * Builds the settings text, reads it back and runs the program from the temporary home. env()
 * gives the home and the configuration directory and sets every colour, CI and proxy variable and
 * the download base to nullopt; run() lays `extra` over that map.
 */
#include "user_home.h"

namespace brenvik::testing {

std::string UserHome::Settings(const std::string& token, const std::string& apiURL,
                               const std::string& keyPath) {
  // Values are inserted as given, with no JSON escaping. The layout has a two-space indent and no
  // final newline.
  return "{\n  \"token\": \"" + token + "\",\n  \"api_url\": \"" + apiURL +
         "\",\n  \"ssh_key_path\": \"" + keyPath + "\"\n}";
}

std::optional<std::string> UserHome::settings() const {
  // An absent file gives nullopt. Any other failure is left to ReadFile.
  if (!std::filesystem::exists(settingsFile())) return std::nullopt;
  return ReadFile(settingsFile());
}

Env UserHome::env() const {
  return {{"HOME", home().string()},
          {"BRENVIK_CONFIG_DIR", configDir().string()},
          {"NO_COLOR", std::nullopt},
          {"CLICOLOR", std::nullopt},
          {"CLICOLOR_FORCE", std::nullopt},
          {"CI", std::nullopt},
          {"http_proxy", std::nullopt},
          {"https_proxy", std::nullopt},
          {"HTTP_PROXY", std::nullopt},
          {"HTTPS_PROXY", std::nullopt},
          {"ALL_PROXY", std::nullopt},
          {"all_proxy", std::nullopt},
          {"BRENVIK_DOWNLOAD_BASE", std::nullopt}};
}

RunResult UserHome::run(const std::vector<std::string>& args, const Env& extra) const {
  RunOptions options;
  options.env = env();
  // Entries from `extra` are assigned after env(), so a same-named entry replaces the default. For
  // example, the update tests give BRENVIK_DOWNLOAD_BASE a value where env() holds nullopt.
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.workDir = home().string();
  return RunBrenvik(args, options);
}

}  // namespace brenvik::testing
