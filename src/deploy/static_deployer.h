#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/error.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Document-root entries the hosting account needs and a static deploy never deletes.
inline constexpr std::array<std::string_view, 2> preservedNames = {".well-known", "cgi-bin"};

// Publishes a locally built directory: upload into a temporary sibling of the document root,
// then one remote command swaps it in. Built for one deploy.
struct StaticDeployer {
  DirUploader* Uploader = nullptr;   // copies the build to the server
  Runner& SSH;                       // runs the remote commands
  std::string Docroot{};             // absolute remote path of the document root
  StepReporter* Reporter = nullptr;  // unset: step lines on standard output

  core::Status Deploy(const std::string& localDir);

 private:
  StepReporter& reporter() const;
};

// Refuses a document root that can only be a mistake, since the swap empties it: "/", "~", ".",
// "..", or a strict ancestor of `appDir` such as the account's home ("docroot cible refusé
// (public_dir '<docroot>') : ..."). The paths are compared as written, "." and ".." segments
// applied. An empty document root passes: Deploy reports it.
core::Status ValidateDocroot(std::string_view docroot, std::string_view appDir);

// The remote command that empties `docroot` (sparing preservedNames), copies the content of
// `tmpDir` into it and removes `tmpDir`.
std::string swapDocrootCmd(std::string_view docroot, std::string_view tmpDir);

}  // namespace brenvik::deploy
