#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "deploy/incremental.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Document-root entries the hosting account needs and a static deploy never deletes.
inline constexpr std::array<std::string_view, 2> preservedNames = {".well-known", "cgi-bin"};

// The find clauses that leave the preserved names alone: " ! -name '.well-known' ! -name ...".
std::string sparedFindClauses();

// Publishes a locally built directory: upload into a temporary sibling of the document root,
// then one remote command swaps it in. Built for one deploy.
struct StaticDeployer {
  DirUploader* Uploader = nullptr;   // copies the build to the server
  Runner& SSH;                       // runs the remote commands
  std::string Docroot{};             // absolute remote path of the document root
  StepReporter* Reporter = nullptr;  // unset: step lines on standard output
  // Set: a re-deploy sends only what changed since the last one, when the server can tell.
  IncrementalUpload* Incremental = nullptr;

  core::Status Deploy(const std::string& localDir);

 private:
  StepReporter& reporter() const;
  std::optional<SyncPlan> planChanges(const std::vector<LocalEntry>& local) const;
  core::Status upload(const std::string& localDir, const std::string& tmpDir,
                      const std::optional<std::vector<LocalEntry>>& local,
                      const std::optional<SyncPlan>& plan);
};

// Refuses a document root that can only be a mistake, since the swap empties it: "/", "~", ".",
// "..", or a strict ancestor of `appDir` such as the account's home ("docroot cible refusé
// (public_dir '<docroot>') : ..."). The paths are compared cleaned (core::CleanPath). An empty
// document root passes: Deploy reports it.
core::Status ValidateDocroot(std::string_view docroot, std::string_view appDir);

// The remote command that replaces the content of `docroot` (sparing preservedNames) by the
// content of `staging`, by renames: the old entries go aside, into the sibling `docroot` +
// ".bv-deploy-old", the new ones in, and the staging directory is removed. Any failure puts the
// old entries back. The server refuses first a document root that resolves to the login
// directory or one of its ancestors. The aside directory is left for the caller to remove.
std::string swapDocrootCmd(std::string_view docroot, std::string_view staging);

// Runs swapDocrootCmd ("remplacement du docroot : <cause>"), then removes the old content; what
// of it could not be removed is reported as a warning step, the swap still succeeds.
core::Status SwapIntoDocroot(Runner& ssh, StepReporter& reporter, std::string_view docroot,
                             std::string_view staging);

}  // namespace brenvik::deploy
