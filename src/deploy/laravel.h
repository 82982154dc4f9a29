#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Brings a Laravel application on the server up to date (Deploy) or installs it for the first
// time (Setup). Built for one run; holds its runner, uploader and reporter by reference.
struct LaravelDeployer {
  Runner& SSH;                       // runs every remote command, rollback included
  DirUploader* Uploader = nullptr;   // needed only when AssetsLocalDir is set
  std::string AppDir{};              // remote application directory, a Git working copy
  std::string PHPBin{};              // PHP interpreter on the server, command or path
  std::string Branch{};              // branch to pull or clone
  std::string AssetsLocalDir{};      // local built assets; empty means no upload
  StepReporter* Reporter = nullptr;  // unset: step lines on standard output
  bool QuietRemote = false;          // tell remote tools to print plain text

  // Maintenance on, pull, assets, Composer, migrations, caches, workers, maintenance off; any
  // failed step takes the site out of maintenance. `assetsDir` is where the assets land on the
  // server, relative to AppDir.
  core::Status Deploy(bool runMigrations, const std::string& assetsDir);

  // Snapshot of AppDir, clone of `repoURL` over it, then dependencies, .env, setup script or key
  // and migrations, optimisation; any failed step restores the snapshot.
  core::Status Setup(const std::string& repoURL);

 private:
  StepReporter& reporter() const;
  core::Status uploadAssets(const std::string& assetsDir) const;
  bool hasComposerSetupScript() const;
  // Runs one Setup step; on failure restores the snapshot with `restore`.
  core::Status guardedStep(const std::string& label, const std::string& command,
                           const std::string& restore) const;
};

// Where a Laravel project's front-end build writes when the project file names no directory.
inline constexpr std::string_view kDefaultAssetsDir = "public/build";

// Checks, before any remote work, that a local front-end build produced a non-empty directory
// (empty path: kDefaultAssetsDir).
core::Status EnsureAssetsReady(const std::string& dir);

}  // namespace brenvik::deploy
