#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "deploy/incremental.h"
#include "deploy/interfaces.h"
#include "deploy/spared.h"
#include "deploy/survey.h"

namespace brenvik::deploy {

// Publishes a locally built directory: upload into a staging directory, then one remote command
// swaps it in. The staging and old-content directories are in the document root's private
// directory on the server (private_dir.h), or beside the document root when that is on another
// file system; the manifest is always there. The document roots of the account's other sites
// that lie inside this one are spared, like preservedNames. Built for one deploy.
struct StaticDeployer {
  DirUploader* Uploader = nullptr;   // copies the whole build to the server
  Runner& SSH;                       // runs the remote commands
  std::string Docroot{};             // absolute remote path of the document root
  StepReporter* Reporter = nullptr;  // unset: step lines on standard output
  // Reads the server's state and sends only what changed since the last deploy when it can.
  IncrementalUpload* Incremental = nullptr;
  std::vector<OtherSite> OtherSites{};  // the account's other sites
  InfoReporter* Notes = nullptr;        // unset: information lines on standard output

  core::Status Deploy(const std::string& localDir);

 private:
  // Where this deploy stages and sets aside, and where the manifest goes.
  struct workplace {
    std::string staging, old, manifest;
  };
  // What the first remote command found, made into what this deploy does.
  struct survey {
    ServerSurvey server;
    Spared spared;
    workplace work;
  };

  StepReporter& reporter() const;
  InfoReporter& notes() const;
  core::Result<survey> surveyServer(const std::string& localDir);
  // The plan of a re-deploy, or nothing, with the reason to tell (none to tell when nothing was
  // published).
  std::optional<SyncPlan> planChanges(const survey& found,
                                      const core::Result<std::vector<LocalEntry>>& local,
                                      std::string& whyWhole) const;
  core::Status upload(const std::string& localDir, const survey& found,
                      const core::Result<std::vector<LocalEntry>>& local,
                      const std::optional<SyncPlan>& plan, std::string whyWhole);
  core::Status swap(const survey& found);
};

// Refuses a document root that can only be a mistake, since the swap empties it: "/", "~", ".",
// "..", or a strict ancestor of `appDir` such as the account's home ("docroot cible refusé
// (public_dir '<docroot>') : ..."). The paths are compared cleaned (core::CleanPath). An empty
// document root passes: Deploy reports it.
core::Status ValidateDocroot(std::string_view docroot, std::string_view appDir);

// The other sites whose document root lies inside `docroot` (a preserved name aside), by path
// relative to it: as the provider spells the paths, cleaned, and, with a survey, as the server
// resolves them.
std::vector<NestedSite> NestedSites(std::string_view docroot, const std::vector<OtherSite>& others,
                                    const ServerSurvey* survey = nullptr);

// The remote command that replaces the content of `docroot` (sparing `spared`) by the content of
// `staging`, by renames, level by level: the old entries go aside into `aside`, the new ones in,
// and the staging directory is removed. A read-only directory moved is made writable for the
// move and read-only again after it. Any failure puts the old entries back. The server refuses
// first a document root that resolves to the login directory or one of its ancestors. The aside
// directory is left for the caller to remove.
std::string swapDocrootCmd(std::string_view docroot, std::string_view staging,
                           std::string_view aside, const Spared& spared);

}  // namespace brenvik::deploy
