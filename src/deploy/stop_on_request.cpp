/*
 * Each remote operation first checks for a stop request and forwards the call only when there is
 * none. A pending request makes it fail with an error that carries Interrupted. Run and UploadDir
 * go to the wrapped runner and uploader. ReadOutput, RunWithInput and UploadFiles go to the
 * reader, input runner and files uploader of the incremental upload.
 */
#include "deploy/stop_on_request.h"

namespace brenvik::deploy {

core::Status StopOnRequest::stopIfRequested() const {
  // requested_ is asked once per operation. An empty Status means success, so the caller goes on.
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

core::Result<std::string> StopOnRequest::ReadOutput(const std::string& command) {
  // A Result<std::string> cannot hold the Status itself, so only its error is passed on.
  if (auto go = stopIfRequested(); !go) return core::Fail(go.error());
  return incremental_.Reader.ReadOutput(command);
}

core::Status StopOnRequest::RunWithInput(const std::string& command, std::string_view input) {
  if (auto go = stopIfRequested(); !go) return go;
  return incremental_.Input.RunWithInput(command, input);
}

core::Status StopOnRequest::UploadFiles(const std::string& localDir,
                                        const std::vector<std::string>& paths,
                                        const std::string& remoteDir, std::string_view summary) {
  if (auto go = stopIfRequested(); !go) return go;
  return incremental_.Uploader.UploadFiles(localDir, paths, remoteDir, summary);
}

}  // namespace brenvik::deploy
