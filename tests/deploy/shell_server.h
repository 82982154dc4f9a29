#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deploy/interfaces.h"

namespace brenvik::deploy::fakes {

// The hosting account, played by a local directory: each command runs with /bin/sh -c as an SSH
// exec request would, with the fake php and composer of fixtures/bin first on PATH, git isolated
// from the user's configuration, and both output streams merged. Uploads are directory copies.
class ShellServer final : public OutputCapturer, public DirUploader {
 public:
  explicit ShellServer(std::filesystem::path root);

  CommandOutput RunOutput(const std::string& command) override;
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override;

  // Runs git with the same isolated configuration, for the developer's side of a test; a failure
  // fails the test.
  void Git(const std::filesystem::path& dir, const std::vector<std::string>& args) const;

  // The artisan and composer calls recorded by the fakes, one a line.
  std::vector<std::string> Calls() const;

  const std::filesystem::path root;

 private:
  std::map<std::string, std::optional<std::string>> env_;
};

}  // namespace brenvik::deploy::fakes
