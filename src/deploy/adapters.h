#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deploy/incremental.h"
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

// A scanned entry of the transport (path, link, directory, mode, digest, size) as the deploy
// sees it.
template <typename Scanned>
LocalEntry ToLocalEntry(Scanned&& e) {
  return {.path = std::move(e.path),
          .type = e.directory ? EntryType::Directory
                  : e.link    ? EntryType::Link
                              : EntryType::File,
          .mode = e.mode,
          .digest = std::move(e.digest),
          .size = e.size};
}

// T::ScanDir(localDir) returns a Result of records with path, link, directory, mode, digest and
// size; T::ReadOutput(command), T::RunWithInput(command, input) and
// T::UploadFiles(localDir, paths, remoteDir, summary) have the interfaces' shapes.
template <typename T>
class IncrementalOf final : public TreeScanner,
                            public OutputReader,
                            public InputRunner,
                            public FilesUploader {
 public:
  explicit IncrementalOf(T& inner) : inner_(inner) {}

  core::Result<std::vector<LocalEntry>> Scan(const std::string& localDir) override {
    auto scanned = inner_.ScanDir(localDir);
    if (!scanned) return core::Fail(scanned.error());
    std::vector<LocalEntry> entries;
    entries.reserve(scanned->size());
    for (auto& e : *scanned) entries.push_back(ToLocalEntry(std::move(e)));
    return entries;
  }
  core::Result<std::string> ReadOutput(const std::string& command) override {
    return inner_.ReadOutput(command);
  }
  core::Status RunWithInput(const std::string& command, std::string_view input) override {
    return inner_.RunWithInput(command, input);
  }
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary) override {
    return inner_.UploadFiles(localDir, paths, remoteDir, summary);
  }

 private:
  T& inner_;
};

}  // namespace brenvik::deploy
