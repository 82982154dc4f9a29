#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "deploy/laravel.h"

namespace brenvik::deploy {

namespace {

namespace fs = std::filesystem;

// "stat public/build: permission denied", the way a failed lookup reads elsewhere.
core::Error fileError(std::string_view op, const std::string& path, const std::error_code& ec) {
  std::string reason = ec.message();
  if (!reason.empty()) reason[0] = core::ToLower(reason.substr(0, 1))[0];
  return core::Errorf("{} {}: {}", op, path, reason);
}

}  // namespace

core::Status EnsureAssetsReady(const std::string& dir) {
  const std::string path = dir.empty() ? "public/build" : dir;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    return core::Fail(core::Errorf(
        "répertoire d'assets introuvable : {} — le build a-t-il réussi ? (ou désactivez "
        "build.assets.enabled)",
        path));
  }
  if (ec) return core::Fail(fileError("stat", path, ec));
  if (status.type() != fs::file_type::directory) {
    return core::Fail(core::Errorf("assets : {} n'est pas un répertoire", path));
  }
  const fs::directory_iterator entries(path, ec);
  if (ec) return core::Fail(fileError("open", path, ec));
  if (entries == fs::directory_iterator()) {
    return core::Fail(core::Errorf("répertoire d'assets vide : {}", path));
  }
  return {};
}

}  // namespace brenvik::deploy
