#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "deploy/interfaces.h"
#include "deploy/manifest.h"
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

// Where the manifest of a document root lives: a sibling, never published.
std::string manifestPath(std::string_view docroot);

// The server's side of a document root as the last deploy left it: its manifest and today's
// listing. Nothing when there is no manifest, it cannot be read, or the server cannot list the
// tree the way the manifest needs (then the whole tree is sent).
struct PublishedState {
  Manifest manifest;
  std::vector<ServerEntry> listing;
};
std::optional<PublishedState> ReadPublishedState(OutputReader& reader, std::string_view docroot);

// Fills `staging` (to be emptied first) with hard links to the document root's files, then
// removes there what `plan` removes. Its failure means the server cannot stage (no hard links
// between these directories, tools missing): the caller sends the whole tree instead.
core::Status LinkStaging(Runner& ssh, InputRunner& input, std::string_view docroot,
                         const std::string& staging, const SyncPlan& plan);

// Whether the staging copy now holds exactly the local tree, as the server lists it.
bool StagingMatches(OutputReader& reader, const std::string& staging,
                    const std::vector<LocalEntry>& local);

// After a publication: the manifest of what the document root holds now.
core::Status RecordManifest(IncrementalUpload& incremental, std::string_view docroot,
                            const std::vector<LocalEntry>& local);

}  // namespace brenvik::deploy
