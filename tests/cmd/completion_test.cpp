// The completion scripts loaded into real shells, completing real partial words.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace brenvik {
namespace {

using testing::RunProgram;
using testing::RunResult;
using testing::TmuxSession;

// The directory of the built program leads PATH, so the shells started here find brenvik by name
// before any copy installed elsewhere.
const std::string kBinaryDir = std::filesystem::path(BRENVIK_BINARY).parent_path().string();
const std::string kPath = kBinaryDir + ":/usr/local/bin:/usr/bin:/bin";

testing::RunOptions withPath(const testing::TempDir& home) {
  testing::RunOptions options;
  // Only PATH and HOME are given, with HOME a fresh temporary directory.
  options.env = {{"PATH", kPath}, {"HOME", home.path().string()}};
  return options;
}

// A shell in a terminal of its own, with nothing of the test's environment.
std::unique_ptr<TmuxSession> shellIn(const testing::TempDir& home,
                                     const std::vector<std::string>& shell) {
  // env -i empties the inherited environment, so the shell sees only the variables listed here;
  // HISTFILE=/dev/null sends its history nowhere.
  std::vector<std::string> command = {"/usr/bin/env", "-i", "PATH=" + kPath,
                                      "HOME=" + home.path().string()};
  command.insert(command.end(), {"TERM=xterm-256color", "LANG=C.UTF-8", "HISTFILE=/dev/null"});
  command.insert(command.end(), shell.begin(), shell.end());
  return std::make_unique<TmuxSession>(160, 40, home.path(), command);
}

// Runs a set-up line and waits until the shell has finished it.
bool setup(const TmuxSession& shell, const std::string& line) {
  // The marker is written as an arithmetic expansion, so the echoed command line on screen shows
  // SETUP-$((20+22)). Only the shell's output contains SETUP-42, which proves the set-up line has
  // run.
  shell.Type(line + "; echo SETUP-$((20+22))");
  shell.Press({"Enter"});
  return shell.WaitFor("SETUP-42");
}

// Types `partial`, presses Tab, and waits for `completed` on the screen.
bool completes(const TmuxSession& shell, const std::string& partial, const std::string& completed) {
  // Ctrl-U clears what the previous completion left on the line before the next partial word is
  // typed.
  shell.Press({"C-u"});
  shell.Type(partial);
  shell.Press({"Tab"});
  return shell.WaitFor(completed);
}

// The same five checks serve bash and zsh: a command, a long flag, a subcommand of deploy, a
// command named after help, and a command after the global --plain.
void expectCompletions(const TmuxSession& shell) {
  EXPECT_TRUE(completes(shell, "brenvik dep", "brenvik deploy")) << shell.Screen();
  EXPECT_TRUE(completes(shell, "brenvik deploy --sk", "brenvik deploy --skip-hooks"))
      << shell.Screen();
  EXPECT_TRUE(completes(shell, "brenvik deploy s", "brenvik deploy setup")) << shell.Screen();
  EXPECT_TRUE(completes(shell, "brenvik help upd", "brenvik help update")) << shell.Screen();
  EXPECT_TRUE(completes(shell, "brenvik --plain who", "brenvik --plain whoami")) << shell.Screen();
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
  const auto shell = shellIn(home, {"/bin/bash", "--norc", "--noprofile", "-i"});
  ASSERT_TRUE(shell->Started());
  ASSERT_TRUE(setup(*shell, "source <(brenvik completion bash)")) << shell->Screen();
  expectCompletions(*shell);
}

TEST(Completion, ZshCompletesPartialWords) {
  testing::TempDir home;
  const auto shell = shellIn(home, {"/usr/bin/zsh", "-f"});
  ASSERT_TRUE(shell->Started());
  // compinit -u loads completion files without the insecure-directory prompt, and -D writes no
  // dump file.
  ASSERT_TRUE(setup(*shell,
                    "autoload -U compinit && compinit -u -D && "
                    "source <(brenvik completion zsh)"))
      << shell->Screen();
  expectCompletions(*shell);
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
  // Only two candidate lines come back, each word separated from its description by a tab;
  // completing a value after -e adds nothing.
  EXPECT_EQ(r.out,
            "deploy\tDéployez votre application en production\n"
            "--skip-hooks\tIgnorer les hooks pre/post deploy\n");
}

TEST(Completion, PowerShellScriptRegistersForTheProgram) {
  // No PowerShell is started: only the script text is searched, for the registration line and for
  // the __complete call line.
  const RunResult r = testing::RunBrenvik({"completion", "powershell"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Register-ArgumentCompleter -Native -CommandName 'brenvik'"),
            std::string::npos);
  EXPECT_NE(r.out.find("__complete @words \":$wordToComplete\""), std::string::npos);
}

}  // namespace
}  // namespace brenvik
