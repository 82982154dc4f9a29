#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "deploy/incremental.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Found on the error of an operation that did not start because the user asked to stop.
struct Interrupted {};

// Lets a pipeline stop at its next remote operation once the user asked for it (Ctrl+C): the
// operation fails with "interrompu à la demande de l'utilisateur" instead of starting. Asking
// `requested` uses the request up, so the rollback that follows the failure runs. Every remote
// operation of a deploy goes through it, those of a re-deploy too.
class StopOnRequest final : public Runner,
                            public DirUploader,
                            public OutputReader,
                            public InputRunner,
                            public FilesUploader {
 public:
  StopOnRequest(Runner& runner, DirUploader& uploader, IncrementalUpload& incremental,
                std::function<bool()> requested)
      : runner_(runner),
        uploader_(uploader),
        incremental_(incremental),
        requested_(std::move(requested)) {}

  core::Status Run(const std::string& command) override;
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override;
  core::Result<std::string> ReadOutput(const std::string& command) override;
  core::Status RunWithInput(const std::string& command, std::string_view input) override;
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary) override;

  // A re-deploy's operations, the remote ones through this.
  IncrementalUpload Incremental() { return {incremental_.Scanner, *this, *this, *this}; }

 private:
  core::Status stopIfRequested() const;

  Runner& runner_;
  DirUploader& uploader_;
  IncrementalUpload& incremental_;
  std::function<bool()> requested_;
};

}  // namespace brenvik::deploy
