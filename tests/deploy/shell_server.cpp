/*
 * Plays the remote account for deploy tests by running every command locally under /bin/sh -c. The
 * constructor prepares root/home and a git config, then builds env_, which every run shares. Each
 * run uses root/home as its working directory. RunOutput and ReadOutput merge stderr into the
 * output. RunWithInput feeds stdin and reports both streams only when it fails. Uploads build the
 * real gzip tar in memory and pipe it to tar through RunWithInput. Calls reads back the log that
 * the fixture scripts append to through FAKE_SERVER_LOG.
 */
#include "deploy/shell_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/text.h"
#include "deploy/adapters.h"
#include "ssh/scan.h"
#include "ssh/upload.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::deploy::fakes {

namespace fs = std::filesystem;

// The fixed git identity and default branch let commits succeed whatever the machine's own git
// setup is.
ShellServer::ShellServer(fs::path rootDir) : root(std::move(rootDir)) {
  fs::create_directories(root / "home");
  brenvik::testing::WriteFile(root / "gitconfig",
                              "[user]\n\tname = Dev\n\temail = dev@example.test\n"
                              "[init]\n\tdefaultBranch = main\n");
  // PATH puts the fixture scripts ahead of the real tools, and the two GIT_CONFIG variables make
  // git read only root/gitconfig.
  env_ = {
      {"PATH",
       std::string(BRENVIK_SOURCE_DIR) + "/tests/deploy/fixtures/bin:" + std::getenv("PATH")},
      {"HOME", (root / "home").string()},
      {"FAKE_SERVER_LOG", (root / "calls.log").string()},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_CONFIG_GLOBAL", (root / "gitconfig").string()},
      {"LC_ALL", "C"},
  };
}

CommandOutput ShellServer::RunOutput(const std::string& command) {
  brenvik::testing::RunOptions options;
  options.env = env_;
  options.workDir = (root / "home").string();
  // With exec 2>&1 as the script's first line, stderr is redirected for the whole command, so both
  // streams land in one output.
  const auto result =
      brenvik::testing::RunProgram("/bin/sh", {"-c", "exec 2>&1\n" + command}, options);
  // The output is returned on failure too; only the error tells the two cases apart.
  if (result.status == 0) return {result.out, {}};
  return {result.out, core::Fail(core::Errorf("Process exited with status {}", result.status))};
}

namespace {

// The archive's bytes, kept whole.
class ArchiveBytes final : public ssh::WriteCloser {
 public:
  // Each chunk is appended and none is refused, and Close keeps the bytes, so they can be sent
  // once writeGzipTar returns.
  core::Status Write(std::string_view data) override {
    bytes.append(data);
    return {};
  }
  core::Status Close() override { return {}; }
  std::string bytes;
};

}  // namespace

// An empty path list means no selection, so the whole of localDir is archived.
core::Status ShellServer::UploadDir(const std::string& localDir, const std::string& remoteDir) {
  return UploadFiles(localDir, {}, remoteDir, "");
}

core::Status ShellServer::UploadFiles(const std::string& localDir,
                                      const std::vector<std::string>& paths,
                                      const std::string& remoteDir, std::string_view) {
  const ssh::PathSelection selection(paths);
  ArchiveBytes archive;
  if (auto written =
          ssh::writeGzipTar(archive, localDir, {.selection = paths.empty() ? nullptr : &selection});
      !written) {
    return written;
  }
  // The directory is quoted once and used twice: mkdir -p gives tar -C a target, and tar reads the
  // archive from stdin.
  const std::string quoted = core::ShellQuote(remoteDir);
  return RunWithInput("mkdir -p " + quoted + " && tar -xzf - -C " + quoted, archive.bytes);
}

// The tree is scanned with default options and each entry is converted; the first scan error is
// returned as is.
core::Result<std::vector<LocalEntry>> ShellServer::Scan(const std::string& localDir) {
  auto scanned = ssh::scanTree(localDir, {});
  if (!scanned) return core::Fail(scanned.error());
  std::vector<LocalEntry> entries;
  for (ssh::ScannedEntry& e : *scanned) entries.push_back(ToLocalEntry(std::move(e)));
  return entries;
}

// On failure the output is dropped, and only the error carries the status.
core::Result<std::string> ShellServer::ReadOutput(const std::string& command) {
  CommandOutput result = RunOutput(command);
  if (!result.Status) return core::Fail(result.Status.error());
  return std::move(result.Output);
}

// Here stderr stays separate, and on failure the message holds the status, then stdout, then
// stderr.
core::Status ShellServer::RunWithInput(const std::string& command, std::string_view input) {
  brenvik::testing::RunOptions options;
  options.env = env_;
  options.workDir = (root / "home").string();
  options.stdinText = std::string(input);
  const auto result = brenvik::testing::RunProgram("/bin/sh", {"-c", command}, options);
  if (result.status == 0) return {};
  return core::Fail(
      core::Errorf("Process exited with status {}\n{}{}", result.status, result.out, result.err));
}

// A failing git records a non-fatal test failure with its arguments and both streams, and the test
// carries on.
void ShellServer::Git(const fs::path& dir, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  brenvik::testing::RunOptions options;
  options.env = env_;
  const auto result = brenvik::testing::RunProgram("/usr/bin/git", argv, options);
  if (result.status != 0) {
    ADD_FAILURE() << "git " << ::testing::PrintToString(args) << ": " << result.out << result.err;
  }
}

// When no fake has run yet there is no log, so the list is empty; the error_code overload keeps
// exists from throwing.
std::vector<std::string> ShellServer::Calls() const {
  std::error_code ec;
  if (!fs::exists(root / "calls.log", ec)) return {};
  return brenvik::testing::Lines(brenvik::testing::ReadFile(root / "calls.log"));
}

}  // namespace brenvik::deploy::fakes
