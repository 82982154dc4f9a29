#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "deploy/interfaces.h"
#include "deploy/manifest.h"
#include "deploy/spared.h"
#include "deploy/sync_plan.h"

// A static re-deploy that sends only what changed: the operations it needs besides a Runner, and
// the staging of the changes.
namespace brenvik::deploy {

// The local tree as an upload of it would publish it: every file and link, in the upload's order,
// with its content digest.
class TreeScanner {
 public:
  virtual ~TreeScanner() = default;
  virtual core::Result<std::vector<LocalEntry>> Scan(const std::string& localDir) = 0;
};

// What a remote command printed, whole: it must succeed.
class OutputReader {
 public:
  virtual ~OutputReader() = default;
  virtual core::Result<std::string> ReadOutput(const std::string& command) = 0;
};

// Runs a remote command that reads `input` on its standard input.
class InputRunner {
 public:
  virtual ~InputRunner() = default;
  virtual core::Status RunWithInput(const std::string& command, std::string_view input) = 0;
};

// Copies the listed files and links of a local directory (paths relative to it) into a remote
// one, as UploadDir does for a whole tree; `summary` says on the progress line what they are.
class FilesUploader {
 public:
  virtual ~FilesUploader() = default;
  virtual core::Status UploadFiles(const std::string& localDir,
                                   const std::vector<std::string>& paths,
                                   const std::string& remoteDir, std::string_view summary) = 0;
};

struct IncrementalUpload {
  TreeScanner& Scanner;
  OutputReader& Reader;
  InputRunner& Input;
  FilesUploader& Uploader;
};

// Fills `staging` (to be emptied first) with hard links to the document root's files, level by
// level around the `spared` entries, then removes there what `plan` removes (the list goes
// through `privateDir`). Its failure means the server cannot stage (no hard links between these
// directories, tools missing): the caller sends the whole tree instead.
core::Status LinkStaging(Runner& ssh, InputRunner& input, std::string_view docroot,
                         const std::string& staging, const std::string& privateDir,
                         const Spared& spared, const SyncPlan& plan);

// Whether the staging copy now holds exactly the local tree, as the server lists it.
core::Result<bool> StagingMatches(OutputReader& reader, const std::string& staging,
                                  const Spared& spared, const std::vector<LocalEntry>& local);

// After a publication: the manifest of what the document root holds now, written to `manifest`.
core::Status RecordManifest(IncrementalUpload& incremental, std::string_view docroot,
                            const Spared& spared, const std::string& manifest,
                            const std::vector<LocalEntry>& local);

}  // namespace brenvik::deploy
