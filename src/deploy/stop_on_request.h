#pragma once

#include <functional>
#include <string>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Found on the error of an operation that did not start because the user asked to stop.
struct Interrupted {};

// Lets a pipeline stop at its next remote operation once the user asked for it (Ctrl+C): the
// operation fails with "interrompu à la demande de l'utilisateur" instead of starting. Asking
// `requested` uses the request up, so the rollback that follows the failure runs.
class StopOnRequest final : public Runner, public DirUploader {
 public:
  StopOnRequest(Runner& runner, DirUploader& uploader, std::function<bool()> requested)
      : runner_(runner), uploader_(uploader), requested_(std::move(requested)) {}

  core::Status Run(const std::string& command) override;
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override;

 private:
  core::Status stopIfRequested() const;

  Runner& runner_;
  DirUploader& uploader_;
  std::function<bool()> requested_;
};

}  // namespace brenvik::deploy
