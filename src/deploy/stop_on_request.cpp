#include "deploy/stop_on_request.h"

namespace brenvik::deploy {

core::Status StopOnRequest::stopIfRequested() const {
  if (!requested_()) return {};
  return core::Fail(
      core::Error::WithPayload("interrompu à la demande de l'utilisateur", Interrupted{}));
}

core::Status StopOnRequest::Run(const std::string& command) {
  if (auto go = stopIfRequested(); !go) return go;
  return runner_.Run(command);
}

core::Status StopOnRequest::UploadDir(const std::string& localDir, const std::string& remoteDir) {
  if (auto go = stopIfRequested(); !go) return go;
  return uploader_.UploadDir(localDir, remoteDir);
}

}  // namespace brenvik::deploy
