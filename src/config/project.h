#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace brenvik::config {

// The project file, read from and written to the working directory only.
inline constexpr const char* kProjectFile = ".brenvik.yml";

struct BuildConfig {
  // The local asset build.
  struct AssetsConfig {
    bool Enabled = false;
    std::string Command;    // e.g. "npm run build"
    std::string OutputDir;  // what the build produces, or the directory a static site uploads

    bool operator==(const AssetsConfig&) const = default;
  };

  std::string Type;  // "laravel", "react" or "static"
  std::string PHP;   // PHP version, as text ("8.4")
  bool RunMigrations = false;
  AssetsConfig Assets;

  bool operator==(const BuildConfig&) const = default;
};

struct HooksConfig {
  std::vector<std::string> PreDeploy;
  std::vector<std::string> PostDeploy;

  bool operator==(const HooksConfig&) const = default;
};

struct EnvConfig {
  std::string ServiceUUID;
  std::string Domain;
  std::string Branch;
  BuildConfig Build;
  HooksConfig Hooks;

  bool operator==(const EnvConfig&) const = default;
};

struct ProjectConfig {
  std::string Project;
  // By environment name. A file without environments gives an empty map.
  std::map<std::string, EnvConfig> Environments;

  // Stores a copy of `env` under `name`; true when it replaced an environment of that name.
  bool SetEnvironment(const std::string& name, const EnvConfig& env);

  bool operator==(const ProjectConfig&) const = default;
};

// Reads ".brenvik.yml" of the working directory. A missing file fails with the file system's
// error (core::IsNotFound); invalid YAML with the reader's error; an empty file gives an empty
// record.
core::Result<ProjectConfig> LoadProject();

// Writes ".brenvik.yml" in the working directory (0644 when new), replacing the old file in a
// single step.
core::Status SaveProject(const ProjectConfig& project);

// True when ".brenvik.yml" is present in the working directory, whatever it is.
bool ProjectExists();

// The file's text for a record, and the record for a file's text (what SaveProject writes and
// LoadProject reads).
std::string EncodeProject(const ProjectConfig& project);
core::Result<ProjectConfig> DecodeProject(const std::string& text);

}  // namespace brenvik::config
