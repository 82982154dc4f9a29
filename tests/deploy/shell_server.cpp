#include "deploy/shell_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::deploy::fakes {

namespace fs = std::filesystem;

ShellServer::ShellServer(fs::path rootDir) : root(std::move(rootDir)) {
  fs::create_directories(root / "home");
  brenvik::testing::WriteFile(root / "gitconfig",
                              "[user]\n\tname = Dev\n\temail = dev@example.test\n"
                              "[init]\n\tdefaultBranch = main\n");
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
  const auto result =
      brenvik::testing::RunProgram("/bin/sh", {"-c", "exec 2>&1\n" + command}, options);
  if (result.status == 0) return {result.out, {}};
  return {result.out, core::Fail(core::Errorf("Process exited with status {}", result.status))};
}

core::Status ShellServer::UploadDir(const std::string& localDir, const std::string& remoteDir) {
  std::error_code ec;
  fs::create_directories(remoteDir, ec);
  if (!ec) {
    fs::copy(localDir, remoteDir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             ec);
  }
  if (ec) return core::Fail(core::Errorf("upload {}: {}", remoteDir, ec.message()));
  return {};
}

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

std::vector<std::string> ShellServer::Calls() const {
  std::vector<std::string> calls;
  std::error_code ec;
  if (!fs::exists(root / "calls.log", ec)) return calls;
  std::istringstream lines(brenvik::testing::ReadFile(root / "calls.log"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> ListTree(const fs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string path = fs::relative(entry.path(), dir).string();
    if (entry.is_directory() && !entry.is_symlink()) path += "/";
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace brenvik::deploy::fakes
