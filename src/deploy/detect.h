#pragma once

#include <string>

#include "core/error.h"

namespace brenvik::deploy {

// The build types a project file may name. The empty type deploys as Laravel.
inline constexpr const char* kBuildLaravel = "laravel";
inline constexpr const char* kBuildReact = "react";
inline constexpr const char* kBuildStatic = "static";

// The payload of the error ValidateBuildType returns for a type it does not know.
struct UnsupportedBuildTypeError {
  std::string Type;

  std::string Message() const;
  core::Error ToError() const;
};

// True when the local path can be looked up (file or directory, links followed).
bool fileExists(const std::string& path);

// The build type the current directory looks like: "laravel", "react" or "static".
std::string Detect();

// True when the current directory has a package.json (an asset build is likely).
bool HasAssets();

// No error for "", "laravel", "react" and "static"; an UnsupportedBuildTypeError otherwise.
core::Status ValidateBuildType(const std::string& buildType);

}  // namespace brenvik::deploy
