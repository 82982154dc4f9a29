/*
 * Guesses a project's build type from marker files in the current directory and checks a
 * configured type against the known ones.
 */
#include "deploy/detect.h"

#include <fmt/format.h>

#include "core/file.h"
#include "core/text.h"

namespace brenvik::deploy {

std::string UnsupportedBuildTypeError::Message() const {
  return fmt::format("type de build {} non supporté — types valides : laravel, react, static",
                     core::Quote(Type));
}

core::Error UnsupportedBuildTypeError::ToError() const {
  return core::Error::WithPayload(Message(), *this);
}

bool fileExists(const std::string& path) { return core::Exists(path); }

// Laravel needs both composer.json and artisan; otherwise package.json alone decides, so a
// composer.json without artisan gives react or static.
std::string Detect() {
  if (fileExists("composer.json") && fileExists("artisan")) return kBuildLaravel;
  if (!fileExists("package.json")) return kBuildStatic;
  return kBuildReact;
}

bool HasAssets() { return fileExists("package.json"); }

core::Status ValidateBuildType(const std::string& buildType) {
  if (buildType.empty() || buildType == kBuildLaravel || buildType == kBuildReact ||
      buildType == kBuildStatic) {
    return {};
  }
  // The payload lets callers read back the rejected type.
  return core::Fail(UnsupportedBuildTypeError{buildType}.ToError());
}

}  // namespace brenvik::deploy
