/*
 * Checks, before an upload, that the local assets directory a build should produce exists, is a
 * directory and holds at least one entry.
 */
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/file.h"
#include "deploy/laravel.h"

namespace brenvik::deploy {

namespace fs = std::filesystem;

core::Status EnsureAssetsReady(const std::string& dir) {
  // An empty dir means kDefaultAssetsDir.
  const std::string path = dir.empty() ? std::string(kDefaultAssetsDir) : dir;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before ec, so a missing path gets the build hint instead of a stat error.
  if (status.type() == fs::file_type::not_found) {
    return core::Fail(core::Errorf(
        "répertoire d'assets introuvable : {} — le build a-t-il réussi ? (ou désactivez "
        "build.assets.enabled)",
        path));
  }
  if (ec) return core::Fail(core::PathError("stat", path, ec.value()));
  if (status.type() != fs::file_type::directory) {
    return core::Fail(core::Errorf("assets : {} n'est pas un répertoire", path));
  }
  const fs::directory_iterator entries(path, ec);
  if (ec) return core::Fail(core::PathError("open", path, ec.value()));
  // An iterator equal to the end iterator means the directory has no entries.
  if (entries == fs::directory_iterator()) {
    return core::Fail(core::Errorf("répertoire d'assets vide : {}", path));
  }
  return {};
}

}  // namespace brenvik::deploy
