#include "deploy/shell_server.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  std::error_code ec;
  if (!fs::exists(root / "calls.log", ec)) return {};
  return brenvik::testing::Lines(brenvik::testing::ReadFile(root / "calls.log"));
}

}  // namespace brenvik::deploy::fakes
