// The completion scripts loaded into real shells, completing real partial words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik {
namespace {

using testing::RunProgram;
using testing::RunResult;

const std::string kBinaryDir = std::filesystem::path(BRENVIK_BINARY).parent_path().string();
const std::string kPath = kBinaryDir + ":/usr/local/bin:/usr/bin:/bin";

testing::RunOptions withPath(const testing::TempDir& home) {
  testing::RunOptions options;
  options.env = {{"PATH", kPath}, {"HOME", home.path().string()}};
  return options;
}

// A shell running in its own tmux server, typed into and read back like a person would.
class TmuxShell {
 public:
  TmuxShell(const testing::TempDir& home, const std::vector<std::string>& shell) {
    static int counter = 0;
    socket_ = "brenvik-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::vector<std::string> args = {"new-session",
                                     "-d",
                                     "-x",
                                     "160",
                                     "-y",
                                     "40",
                                     "--",
                                     "/usr/bin/env",
                                     "-i",
                                     "PATH=" + kPath,
                                     "HOME=" + home.path().string(),
                                     "TERM=xterm-256color",
                                     "LANG=C.UTF-8",
                                     "HISTFILE=/dev/null"};
    args.insert(args.end(), shell.begin(), shell.end());
    started_ = tmux(args).status == 0;
  }
  TmuxShell(const TmuxShell&) = delete;
  TmuxShell& operator=(const TmuxShell&) = delete;
  ~TmuxShell() { tmux({"kill-server"}); }

  bool started() const { return started_; }
  void Type(const std::string& text) { tmux({"send-keys", "-l", text}); }
  void Press(const std::string& key) { tmux({"send-keys", key}); }
  std::string Screen() { return tmux({"capture-pane", "-p"}).out; }

  // Waits until `text` shows on the screen; gives up after a generous while.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Runs a set-up line and waits until the shell has finished it.
  bool Setup(const std::string& line) {
    Type(line + "; echo SETUP-$((20+22))");
    Press("Enter");
    return WaitFor("SETUP-42");
  }

  // Types `partial`, presses Tab, and waits for `completed` on the screen.
  bool Completes(const std::string& partial, const std::string& completed) {
    Press("C-u");
    Type(partial);
    Press("Tab");
    return WaitFor(completed);
  }

 private:
  RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return RunProgram("/usr/bin/tmux", args);
  }

  std::string socket_;
  bool started_ = false;
};

void expectCompletions(TmuxShell& shell) {
  EXPECT_TRUE(shell.Completes("brenvik dep", "brenvik deploy")) << shell.Screen();
  EXPECT_TRUE(shell.Completes("brenvik deploy --sk", "brenvik deploy --skip-hooks"))
      << shell.Screen();
  EXPECT_TRUE(shell.Completes("brenvik deploy s", "brenvik deploy setup")) << shell.Screen();
  EXPECT_TRUE(shell.Completes("brenvik help upd", "brenvik help update")) << shell.Screen();
  EXPECT_TRUE(shell.Completes("brenvik --plain who", "brenvik --plain whoami")) << shell.Screen();
}

TEST(Completion, BashLoadsTheScript) {
  testing::TempDir home;
  const RunResult r = RunProgram(
      "/bin/bash",
      {"--norc", "--noprofile", "-c", "source <(brenvik completion bash) && complete -p brenvik"},
      withPath(home));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F __brenvik_complete brenvik\n");
  EXPECT_EQ(r.err, "");
}

TEST(Completion, BashCompletesPartialWords) {
  testing::TempDir home;
  TmuxShell shell(home, {"/bin/bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(shell.Setup("source <(brenvik completion bash)")) << shell.Screen();
  expectCompletions(shell);
}

TEST(Completion, ZshCompletesPartialWords) {
  testing::TempDir home;
  TmuxShell shell(home, {"/usr/bin/zsh", "-f"});
  ASSERT_TRUE(shell.started());
  ASSERT_TRUE(
      shell.Setup("autoload -U compinit && compinit -u -D && "
                  "source <(brenvik completion zsh)"))
      << shell.Screen();
  expectCompletions(shell);
}

TEST(Completion, FishCompletesPartialWordsWithDescriptions) {
  testing::TempDir home;
  const RunResult r =
      RunProgram("/usr/bin/fish",
                 {"--no-config", "-c",
                  "brenvik completion fish | source; complete -C 'brenvik dep'; "
                  "complete -C 'brenvik deploy --sk'; complete -C 'brenvik deploy -e '"},
                 withPath(home));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "deploy\tDéployez votre application en production\n"
            "--skip-hooks\tIgnorer les hooks pre/post deploy\n");
}

TEST(Completion, PowerShellScriptRegistersForTheProgram) {
  const RunResult r = testing::RunBrenvik({"completion", "powershell"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Register-ArgumentCompleter -Native -CommandName 'brenvik'"),
            std::string::npos);
  EXPECT_NE(r.out.find("__complete @words \":$wordToComplete\""), std::string::npos);
}

}  // namespace
}  // namespace brenvik
