#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deploy/incremental.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy::fakes {

// The hosting account, played by a local directory: each command runs with /bin/sh -c as an SSH
// exec request would, with the fake php and composer of fixtures/bin first on PATH, git isolated
// from the user's configuration, HOME at root/home, and both output streams merged. Uploads are
// the real archive unpacked by the real tar; the local tree is scanned as the client does.
class ShellServer final : public OutputCapturer,
                          public DirUploader,
                          public TreeScanner,
                          public OutputReader,
                          public InputRunner,
                          public FilesUploader {
 public:
  explicit ShellServer(std::filesystem::path root);

  CommandOutput RunOutput(const std::string& command) override;
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override;
  core::Result<std::vector<LocalEntry>> Scan(const std::string& localDir) override;
  core::Result<std::string> ReadOutput(const std::string& command) override;
  core::Status RunWithInput(const std::string& command, std::string_view input) override;
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary) override;
  // The four operations of a re-deploy, all played here.
  IncrementalUpload Incremental() { return {*this, *this, *this, *this}; }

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
