#pragma once

#include <string>
#include <utility>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

// Let any object with the matching member operation serve as one of the interfaces, so that a
// transport living below this module needs no dependency on it:
//   CapturerOf capturer(client);  QuietRunner quiet(capturer);  UploaderOf uploader(client);

// T::RunOutput(command) returns a record with Output and Status.
template <typename T>
class CapturerOf final : public OutputCapturer {
 public:
  explicit CapturerOf(T& inner) : inner_(inner) {}
  CommandOutput RunOutput(const std::string& command) override {
    auto result = inner_.RunOutput(command);
    return {std::move(result.Output), std::move(result.Status)};
  }

 private:
  T& inner_;
};

// T::UploadDir(localDir, remoteDir) returns a core::Status.
template <typename T>
class UploaderOf final : public DirUploader {
 public:
  explicit UploaderOf(T& inner) : inner_(inner) {}
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override {
    return inner_.UploadDir(localDir, remoteDir);
  }

 private:
  T& inner_;
};

}  // namespace brenvik::deploy
