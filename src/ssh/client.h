#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ssh/scan.h"
#include "ssh/streams.h"
#include "ssh/upload_filter.h"

struct ssh_session_struct;

namespace brenvik::ssh {

class PathSelection;

// How a remote command ended when it did not exit with status 0; found along an error's chain
// with core::Find<ExitError>. A command killed by a signal has status 128 + the signal's number.
struct ExitError {
  int Status = 0;
  std::string Signal;   // "TERM", "KILL"...; empty when the command exited by itself
  std::string Message;  // the server's explanation, often empty
};

// What a remote command printed (standard output and standard error together, in arrival order)
// and how it ended. The output is kept whether or not the command failed: its last MiB, which
// after a cut starts at a line's beginning under a line saying that the start was cut.
struct CommandOutput {
  std::string Output;
  core::Status Status;
};

// One open SSH connection to the hosting account. Every remote operation runs in a session
// (channel) of its own, opened and closed by the call. Calls are made one after another from one
// thread. Closed by Close or, at the latest, by the destructor.
class SSHClient {
 public:
  SSHClient(SSHClient&&) noexcept;
  SSHClient& operator=(SSHClient&&) noexcept;
  ~SSHClient();

  // Output goes to our own standard output and standard error as it arrives.
  core::Status Run(const std::string& command);
  // Output is captured and returned, also when the command fails.
  CommandOutput RunOutput(const std::string& command);
  // The command reads `input` until its end; its output (its last MiB) is kept for the error
  // message only.
  core::Status RunWithStdin(const std::string& command, Reader& input);
  // What the command printed, whole, when it succeeds; more than 64 MiB is refused (a listing of
  // some 600,000 files).
  core::Result<std::string> ReadOutput(const std::string& command);
  // The command reads `input`; its output is kept for the error message only.
  core::Status RunWithInput(const std::string& command, std::string_view input);
  // Output goes to `output` in arrival order.
  core::Status StreamOutput(const std::string& command, Writer& output);
  // Runs "tail -n <lines> <path>", the path quoted for the shell; output as in Run.
  core::Status Tail(const std::string& path, int lines);

  // Copies the content of `localDir` into `remoteDir` (created with its parents when missing)
  // as one gzip-compressed tar stream unpacked by the server's tar. While it runs, a progress
  // line is shown on standard error when that is a terminal, unless turned off below.
  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir);
  // The same for the listed files and links of `localDir` only (paths relative to it); the
  // progress line shows `summary` first.
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary);
  // What an upload of `localDir` would send, each file and link with its content's digest.
  core::Result<std::vector<ScannedEntry>> ScanDir(const std::string& localDir) const;
  // Whether UploadDir may show its progress line: yes unless set off (as for --plain).
  void SetUploadProgress(bool shown) { uploadProgress_ = shown; }
  // What UploadDir leaves out besides what every upload does (the excluded names, .env files).
  void SetUploadFilter(UploadFilter filter) { uploadFilter_ = std::move(filter); }

  // Ends the connection and every session on it. Failures are ignored; later calls fail.
  void Close();

 private:
  struct Connection;
  friend core::Result<SSHClient> Connect(const std::string& host, int port, const std::string& user,
                                         const std::string& keyPath);
  explicit SSHClient(std::unique_ptr<Connection> conn);
  ssh_session_struct* session() const;
  core::Status uploadTree(const std::string& localDir, const std::string& remoteDir,
                          const PathSelection* selection, std::string_view summary);

  std::unique_ptr<Connection> conn;
  bool uploadProgress_ = true;
  UploadFilter uploadFilter_;
};

// Opens a connection to host:port (0 means 22) as `user`, authenticated with the unencrypted
// private key at `keyPath`. The server's host key is trusted on first use and recorded in the
// known-hosts file (an information line says so); a changed key is refused. Every failure of the
// connection attempt comes back already explained (ExplainConnectError).
core::Result<SSHClient> Connect(const std::string& host, int port, const std::string& user,
                                const std::string& keyPath);

// Rewrites a connection error into an explanation for the user that wraps it.
core::Error ExplainConnectError(core::Error err);

// The known-hosts file: ".brenvik/known_hosts" under the home directory, whatever the
// configuration directory is.
core::Result<std::string> knownHostsPath();

}  // namespace brenvik::ssh
