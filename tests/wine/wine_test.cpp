#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/json.h"
#include "deploy_expect.h"
#include "os/env.h"
#include "support/api_sandbox.h"
#include "support/deploy_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = os::Getenv("BRENVIK_WINDOWS_EXE");
    if (exe_.empty()) GTEST_SKIP() << "BRENVIK_WINDOWS_EXE does not name brenvik.exe";
  }

  // brenvik.exe under Wine. Paths such as "/tmp/x" are on Wine's current drive (Z:, the whole
  // Linux file system), so the Linux tests' directories serve as they are.
  RunResult runWindows(const std::vector<std::string>& args, testing::RunOptions options) const {
    std::vector<std::string> wineArgs{exe_};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    options.env["WINEDEBUG"] = "-all";
    return testing::RunProgram("/usr/bin/wine", wineArgs, options);
  }

  std::string exe_;
};

// The account commands print, write and exit exactly as the Linux program does.
TEST_F(WineTest, AccountCommandsBehaveAsOnLinux) {
  testing::ApiSandbox api;
  testing::TempDir dir;
  const std::vector<std::vector<std::string>> runs = {
      {"--version"},
      {"deploiement"},
      {"whoami"},
      {"login", "--token", "bvk_wrong"},
      {"login", "--token", api.Token()},
      {"whoami"},
      {"logout", "--yes"},
      {"logout", "--yes"},
  };
  const auto optionsFor = [&](const std::string& side) {
    testing::RunOptions options;
    const fs::path config = dir / side;
    if (!fs::exists(config / "config.json")) {
      testing::WriteFile(config / "config.json", core::JSON{{"api_url", api.BaseURL()}}.dump());
    }
    options.env = {{"BRENVIK_CONFIG_DIR", config.string()},
                   {"NO_COLOR", std::nullopt},
                   {"CLICOLOR_FORCE", std::nullopt},
                   {"CI", std::nullopt}};
    return options;
  };
  for (const auto& args : runs) {
    const std::string what = fmt::format("{}", fmt::join(args, " "));
    const RunResult linux = testing::RunBrenvik(args, optionsFor("linux"));
    const RunResult windows = runWindows(args, optionsFor("windows"));
    EXPECT_EQ(windows.status, linux.status) << what << "\n" << windows.err;
    EXPECT_EQ(windows.out, linux.out) << what;
    EXPECT_EQ(windows.err, linux.err) << what;
    if (args[0] == "login" && linux.status == 0) {
      const auto saved = core::ParseJSON(testing::ReadFile(dir / "windows" / "config.json"));
      ASSERT_TRUE(saved);
      EXPECT_EQ((*saved)["token"], api.Token());
      // The default key path, joined the Windows way.
      std::string configDir = (dir / "windows").string();
      std::replace(configDir.begin(), configDir.end(), '/', '\\');
      EXPECT_EQ((*saved)["ssh_key_path"], configDir + "\\id_ed25519");
    }
  }
}

// A static site built by a hook run through cmd /C, archived and sent over SSH (libssh on
// libgcrypt, libarchive, zlib), swapped into the document root, and recorded.
TEST_F(WineTest, StaticDeployPublishesTheSite) {
  testing::DeployFixture fixture({.trustHostKey = false});
  const std::string docroot = fixture.AccountDir() + "/public_html";
  fixture.SetTarget(docroot, docroot);
  fixture.Commit({{"index.html", "<h1>Zoë</h1>"},
                  {"css/menu é.css", "h1 {}"},
                  {".env", "SECRET=1"},
                  {"node_modules/lib/index.js", "lib"}},
                 "site");
  config::EnvConfig env = fixture.ProjectEnv();
  env.Build.Type = "static";
  env.Hooks.PreDeploy = {"echo pre> ..\\hooks.log"};
  fixture.WriteProject(env);
  // Wine's profile directory (named after the Linux user) is the home there: its known-hosts
  // file starts empty.
  const fs::path wineHome =
      fs::path(os::Getenv("WINEPREFIX")) / "drive_c" / "users" / getpwuid(getuid())->pw_name;
  fs::remove_all(wineHome / ".brenvik");

  testing::RunOptions options;
  options.env = fixture.UserEnv();
  options.workDir = fixture.ProjectDir().string();
  const RunResult r = runWindows({"deploy", "--yes"}, options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("✔ Déploiement réussi en "), std::string::npos) << r.out;
  EXPECT_EQ(testing::Tree(docroot),
            (std::vector<std::string>{"css/", "css/menu é.css", "index.html"}));
  EXPECT_EQ(testing::ReadFile(fs::path(docroot) / "index.html"), "<h1>Zoë</h1>");
  EXPECT_EQ(testing::ReadFile(fixture.Home() / "hooks.log"), "pre\r\n");
  EXPECT_TRUE(fs::exists(wineHome / ".brenvik" / "known_hosts"));
  const auto posts = fixture.HistoryPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["status"], "success");
  EXPECT_EQ(posts[0]["type"], "deploy");
}

// In a terminal, Wine gives the program a console of its own. Started alone in it, as from the
// file explorer, the program explains itself and ends with status 1; started from cmd, which
// shares the console, it runs the dashboard on the console in raw mode: keys arrive one by one,
// and quitting gives the console back.
TEST_F(WineTest, TheConsoleAloneOrSharedWithTheCommandPrompt) {
  if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testing::ApiSandbox api;
  testing::TempDir dir;
  testing::WriteFile(dir / "config.json",
                     core::JSON{{"token", api.Token()}, {"api_url", api.BaseURL()}}.dump());
  const auto shell = [&](const std::string& line) {
    return std::vector<std::string>{"sh", "-c",
                                    "WINEDEBUG=-all BRENVIK_CONFIG_DIR='" + dir.path().string() +
                                        "' " + line + "; echo \"exit status $?\"; sleep 600"};
  };

  const testing::TmuxSession alone(100, 30, dir.path(), shell("wine '" + exe_ + "' --version"));
  ASSERT_TRUE(alone.WaitFor("exit status 1")) << alone.Screen();
  EXPECT_TRUE(alone.Screen().starts_with(
      "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n"))
      << alone.Screen();

  const testing::TmuxSession shared(100, 30, dir.path(), shell("wine cmd /c '" + exe_ + "'"));
  ASSERT_TRUE(shared.WaitFor("Hébergement Starter")) << shared.Screen();
  shared.Type("q");
  ASSERT_TRUE(shared.WaitFor("exit status 0")) << shared.Screen();
  EXPECT_EQ(shared.Screen().find("Hébergement"), std::string::npos) << shared.Screen();
}

}  // namespace
}  // namespace brenvik
