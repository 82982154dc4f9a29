// The terminal layer in a real terminal: tmux runs a shell, the shell runs term_demo, and the
// test types keys, reads the screen and compares `stty -a` before and after.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "os/env.h"
#include "os/process.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace brenvik::term {
namespace {

std::string sttyOf(const testing::TmuxSession& tmux) {
  auto out = os::RunCaptured({"stty", "-a", "-F", tmux.Show("#{pane_tty}")});
  return out ? out->out : "stty failed";
}

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    // A shell in an 80×24 terminal, with term_demo on its search path.
    const std::string path =
        std::filesystem::path(TERM_DEMO).parent_path().string() + ":" + os::Getenv("PATH");
    tmux_ = std::make_unique<testing::TmuxSession>(
        80, 24, dir_.path(), std::vector<std::string>{"env", "PS1=sh> ", "PATH=" + path, "sh"});
    ASSERT_TRUE(tmux_->Started());
    ASSERT_TRUE(tmux_->WaitFor("sh>"));
    line("stty -a > before.txt; echo READY-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("READY-42"));
  }

  // Clears the screen, and waits for the shell's next prompt: keys typed earlier would be echoed
  // before the clearing and lost with it.
  void clearScreen() const {
    line("clear; echo CLEARED-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("CLEARED-42"));
  }

  // Types a command line and presses Enter.
  void line(const std::string& text) const {
    tmux_->Type(text);
    tmux_->Press({"Enter"});
  }

  // Runs the demo from the shell, which prints its exit status ("EXIT-0") once it ends. A
  // non-interactive shell in between reports a death by SIGINT instead of giving up the line.
  void startDemo(const std::string& mode) {
    line("sh -c 'term_demo " + mode + " --pidfile pid; echo EXIT-$?'");
  }
  pid_t demoPid() const {
    pid_t pid = 0;
    testing::TmuxSession::Eventually([&] {
      const std::string text = testing::ReadFile(dir_ / "pid");
      pid = text.empty() ? 0 : std::stoi(text);
      return pid > 0;
    });
    return pid;
  }
  // The terminal as the demo found it: same modes, cursor shown, main screen.
  void expectRestored() const {
    line("stty -a > after.txt; echo DONE-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("DONE-42"));
    EXPECT_EQ(testing::ReadFile(dir_ / "after.txt"), testing::ReadFile(dir_ / "before.txt"));
    EXPECT_EQ(tmux_->Show("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_->Show("#{cursor_flag}"), "1");
  }
  // The screen lines from the first line that ends with `first` on.
  // (It may share its line with the shell's prompt, when the shell printed the prompt after the
  // command line's echo.)
  std::vector<std::string> linesFrom(const std::string& first) const {
    std::vector<std::string> lines;
    const std::string screen = tmux_->Screen();
    const std::size_t end = screen.find(first + "\n");
    if (end == std::string::npos) return lines;
    const std::size_t pos = screen.rfind('\n', end);
    for (std::size_t start = pos == std::string::npos ? 0 : pos + 1, nl;
         (nl = screen.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(screen.substr(start, nl - start));
    }
    return lines;
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::TmuxSession> tmux_;
};

TEST_F(TerminalE2E, FullScreenListInRawModeFollowsResizes) {
  startDemo("list");
  ASSERT_TRUE(tmux_->WaitFor("Fruits 80x24"));
  EXPECT_EQ(tmux_->Show("#{alternate_on}"), "1");
  EXPECT_EQ(tmux_->Show("#{cursor_flag}"), "0");
  const std::string raw = sttyOf(*tmux_);
  for (const char* flag : {"-icanon", "-echo ", "-isig"}) {
    EXPECT_NE(raw.find(flag), std::string::npos) << flag << "\n" << raw;
  }
  EXPECT_EQ(tmux_->Screen().find("READY-42"), std::string::npos);  // the main screen is hidden

  ASSERT_TRUE(tmux_->Command({"resize-window", "-t", "t", "-x", "60", "-y", "20"}));
  ASSERT_TRUE(tmux_->WaitFor("Fruits 60x20"));
  EXPECT_EQ(tmux_->Screen().find("Fruits 80x24"), std::string::npos);
  tmux_->Press({"j", "Down", "Up"});
  ASSERT_TRUE(tmux_->WaitFor("│ banana"));
  tmux_->Press({"/", "f", "i"});
  ASSERT_TRUE(tmux_->WaitFor("Filtre : fi"));
  tmux_->Press({"Enter"});
  ASSERT_TRUE(tmux_->WaitFor("│ fig"));
  ASSERT_TRUE(tmux_->Command({"resize-window", "-t", "t", "-x", "80", "-y", "24"}));
  ASSERT_TRUE(tmux_->WaitFor("Fruits 80x24"));
  tmux_->Press({"q"});
  ASSERT_TRUE(tmux_->WaitFor("EXIT-0"));
  EXPECT_NE(tmux_->Screen().find("READY-42"), std::string::npos);  // the main screen is back
  EXPECT_NE(tmux_->Screen().find("selected=fig"), std::string::npos);
  expectRestored();
}

TEST_F(TerminalE2E, TerminalIsRestoredOnEveryWayOut) {
  struct Exit {
    std::string mode;
    std::string ready;   // on screen once the demo runs
    std::string key;     // pressed to end it, or
    int signal;          // sent to end it
    std::string status;  // the shell's report
  };
  const Exit exits[] = {
      {"list", "Fruits 80x24", "C-c", 0, "EXIT-0"},
      {"list", "Fruits 80x24", "", SIGTERM, "EXIT-143"},
      {"list", "Fruits 80x24", "", SIGINT, "EXIT-130"},
      {"form", "Collez votre token", "", SIGTERM, "EXIT-143"},
      {"confirm", "Continuer ?", "", SIGHUP, "EXIT-129"},
      {"throw", "press a key", "x", 0, "EXIT-1"},
  };
  for (const Exit& exit : exits) {
    SCOPED_TRACE(exit.mode + " " + exit.key + std::to_string(exit.signal));
    std::filesystem::remove(dir_ / "pid");
    clearScreen();
    startDemo(exit.mode);
    ASSERT_TRUE(tmux_->WaitFor(exit.ready));
    if (exit.signal != 0) {
      ASSERT_EQ(::kill(demoPid(), exit.signal), 0);
    } else {
      tmux_->Press({exit.key});
    }
    ASSERT_TRUE(tmux_->WaitFor(exit.status)) << tmux_->Screen();
    EXPECT_EQ(tmux_->Screen().find(exit.ready), std::string::npos) << tmux_->Screen();
    expectRestored();
  }
  EXPECT_NE(tmux_->Screen().find("error=échec du programme du terminal : boom"), std::string::npos);
}

TEST_F(TerminalE2E, ConfirmPromptIsErasedWhenAnswered) {
  const struct {
    std::vector<std::string> keys;
    std::string result;
    std::string status;
  } cases[] = {
      {{"Enter"}, "answer=false", "EXIT-0"},        {{"y"}, "answer=true", "EXIT-0"},
      {{"Left", "Enter"}, "answer=true", "EXIT-0"}, {{"N"}, "answer=false", "EXIT-0"},
      {{"C-c"}, "error=user aborted", "EXIT-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    clearScreen();
    startDemo("confirm");
    ASSERT_TRUE(tmux_->WaitFor("Continuer ?"));
    EXPECT_NE(tmux_->Screen().find("[ No ]"), std::string::npos);
    tmux_->Press(c.keys);
    ASSERT_TRUE(tmux_->WaitFor(c.status));
    const std::vector<std::string> lines = linesFrom("before");
    ASSERT_GE(lines.size(), 3u) << tmux_->Screen();
    EXPECT_EQ(lines[1], c.result);  // right under the line printed before the prompt
    EXPECT_EQ(tmux_->Screen().find("Continuer"), std::string::npos);
  }
  expectRestored();
}

TEST_F(TerminalE2E, FormOfSeveralFieldsMasksAndIsErased) {
  startDemo("form");
  ASSERT_TRUE(tmux_->WaitFor("Nom de l'environnement"));
  EXPECT_NE(tmux_->Screen().find("> production"), std::string::npos);
  tmux_->Press({"C-u"});
  tmux_->Type("staging");
  tmux_->Press({"Enter"});
  tmux_->Type("s3cret");
  ASSERT_TRUE(tmux_->WaitFor("> ******"));
  EXPECT_EQ(tmux_->Screen().find("s3cret"), std::string::npos);
  tmux_->Press({"Enter", "Down", "Enter"});
  ASSERT_TRUE(tmux_->WaitFor("EXIT-0"));
  const std::vector<std::string> lines = linesFrom("before");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "name=staging token=s3cret php=8.3");
  EXPECT_EQ(tmux_->Screen().find("Version PHP"), std::string::npos);
  expectRestored();
}

}  // namespace
}  // namespace brenvik::term
