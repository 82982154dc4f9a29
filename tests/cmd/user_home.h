#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::testing {

using Env = std::map<std::string, std::optional<std::string>>;

// A user of the built program: a temporary home directory with a configuration directory in it
// (BRENVIK_CONFIG_DIR, whose name holds a space), no colours, no CI, no proxy.
class UserHome {
 public:
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path configDir() const { return dir_ / "conf dir"; }
  std::filesystem::path settingsFile() const { return configDir() / "config.json"; }

  // The settings file as the program writes it.
  static std::string Settings(const std::string& token, const std::string& apiURL,
                              const std::string& keyPath);
  void writeSettings(const std::string& text) const { WriteFile(settingsFile(), text); }
  // The settings file's text, or nullopt when it is absent.
  std::optional<std::string> settings() const;

  Env env() const;
  // Runs brenvik with env() and then `extra` on top, standard input empty.
  RunResult run(const std::vector<std::string>& args, const Env& extra = {}) const;

 private:
  TempDir dir_;
};

}  // namespace brenvik::testing
