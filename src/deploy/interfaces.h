#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

// The operations the deploy pipelines need from the outside world. The pipelines never open
// a connection themselves: whoever drives them supplies these.
namespace brenvik::deploy {

// Runs one line of POSIX shell text on the server. Succeeds exactly when the command ran and
// exited with status 0.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual core::Status Run(const std::string& command) = 0;
};

// What a command printed (standard output and standard error together, in the order produced)
// and how it ended. Output is kept whether or not the command failed.
struct CommandOutput {
  std::string Output;
  core::Status Status;
};

class OutputCapturer {
 public:
  virtual ~OutputCapturer() = default;
  virtual CommandOutput RunOutput(const std::string& command) = 0;
};

// Copies the content of a local directory into a remote one, creating the remote directory when
// missing and adding to what it already holds.
class DirUploader {
 public:
  virtual ~DirUploader() = default;
  virtual core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) = 0;
};

// Told the label of each step just before the step starts.
class StepReporter {
 public:
  virtual ~StepReporter() = default;
  virtual void Step(std::string_view label) = 0;
};

// Told what the user should know of how a step goes, besides its label: why a re-deploy sends
// the whole tree, what it leaves as it is.
class InfoReporter {
 public:
  virtual ~InfoReporter() = default;
  virtual void Info(std::string_view text) = 0;
};

}  // namespace brenvik::deploy
