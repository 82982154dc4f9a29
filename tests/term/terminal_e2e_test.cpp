// The terminal layer in a real terminal: tmux runs a shell, the shell runs term_demo, and the
// test types keys, reads the screen and compares `stty -a` before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/text.h"
#include "os/env.h"
#include "os/process.h"
#include "support/temp_dir.h"

namespace brenvik::term {
namespace {

using namespace std::chrono_literals;

// A tmux server of our own (a private socket), with one 80×24 window running `sh` in `dir`.
class Tmux {
 public:
  explicit Tmux(const std::filesystem::path& dir)
      : socket_("brenvik-term-" + std::to_string(::getpid()) + "-" + std::to_string(next_++)) {
    const std::string path =
        std::filesystem::path(TERM_DEMO).parent_path().string() + ":" + os::Getenv("PATH");
    started_ = Run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "t", "-c", dir.string(),
                    "env", "PS1=sh> ", "PATH=" + path, "sh"})
                   .has_value();
    if (started_) socketPath_ = Show("#{socket_path}");
  }
  // The server leaves its socket file behind.
  ~Tmux() {
    (void)Run({"kill-server"});
    if (!socketPath_.empty()) std::filesystem::remove(socketPath_);
  }

  bool started() const { return started_; }

  core::Result<os::Captured> Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return os::RunCaptured(args);
  }
  // Types a command line and presses Enter.
  void Line(const std::string& text) const {
    (void)Run({"send-keys", "-t", "t", "-l", text});
    (void)Run({"send-keys", "-t", "t", "Enter"});
  }
  // Presses keys by tmux's names ("Down", "C-c", "y").
  void Keys(std::vector<std::string> keys) const {
    keys.insert(keys.begin(), {"send-keys", "-t", "t"});
    (void)Run(keys);
  }
  std::string Screen() const {
    auto out = Run({"capture-pane", "-p", "-t", "t"});
    return out ? out->out : "";
  }
  std::string Show(const std::string& format) const {
    auto out = Run({"display-message", "-p", "-t", "t", format});
    return out ? std::string(core::TrimSpace(out->out)) : "";
  }
  // Waits, 15 s at most, until the screen holds `text`.
  bool WaitFor(const std::string& text) const {
    return eventually([&] { return Screen().find(text) != std::string::npos; });
  }
  static bool eventually(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
      if (done()) return true;
    }
    return false;
  }

 private:
  static inline std::atomic<int> next_{0};
  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
};

std::string sttyOf(const Tmux& tmux) {
  auto out = os::RunCaptured({"stty", "-a", "-F", tmux.Show("#{pane_tty}")});
  return out ? out->out : "stty failed";
}

class TerminalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!os::RunCaptured({"tmux", "-V"})) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<Tmux>(dir_.path());
    ASSERT_TRUE(tmux_->started());
    ASSERT_TRUE(tmux_->WaitFor("sh>"));
    tmux_->Line("stty -a > before.txt; echo READY-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("READY-42"));
  }

  // Runs the demo from the shell, which prints its exit status ("EXIT-0") once it ends. A
  // non-interactive shell in between reports a death by SIGINT instead of giving up the line.
  void startDemo(const std::string& mode) {
    tmux_->Line("sh -c 'term_demo " + mode + " --pidfile pid; echo EXIT-$?'");
  }
  pid_t demoPid() const {
    pid_t pid = 0;
    Tmux::eventually([&] {
      const std::string text = testing::ReadFile(dir_ / "pid");
      pid = text.empty() ? 0 : std::stoi(text);
      return pid > 0;
    });
    return pid;
  }
  // The terminal as the demo found it: same modes, cursor shown, main screen.
  void expectRestored() const {
    tmux_->Line("stty -a > after.txt; echo DONE-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("DONE-42"));
    EXPECT_EQ(testing::ReadFile(dir_ / "after.txt"), testing::ReadFile(dir_ / "before.txt"));
    EXPECT_EQ(tmux_->Show("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_->Show("#{cursor_flag}"), "1");
  }
  // The screen lines that follow the first line starting with `first`.
  std::vector<std::string> linesFrom(const std::string& first) const {
    std::vector<std::string> lines;
    const std::string screen = tmux_->Screen();
    std::size_t pos = screen.find("\n" + first);
    if (pos == std::string::npos) return lines;
    for (std::size_t start = pos + 1, nl; (nl = screen.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      lines.push_back(screen.substr(start, nl - start));
    }
    return lines;
  }

  testing::TempDir dir_;
  std::unique_ptr<Tmux> tmux_;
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

  (void)tmux_->Run({"resize-window", "-t", "t", "-x", "60", "-y", "20"});
  ASSERT_TRUE(tmux_->WaitFor("Fruits 60x20"));
  EXPECT_EQ(tmux_->Screen().find("Fruits 80x24"), std::string::npos);
  tmux_->Keys({"j", "Down", "Up"});
  ASSERT_TRUE(tmux_->WaitFor("│ banana"));
  tmux_->Keys({"/", "f", "i"});
  ASSERT_TRUE(tmux_->WaitFor("Filter: fi"));
  tmux_->Keys({"Enter"});
  ASSERT_TRUE(tmux_->WaitFor("│ fig"));
  (void)tmux_->Run({"resize-window", "-t", "t", "-x", "80", "-y", "24"});
  ASSERT_TRUE(tmux_->WaitFor("Fruits 80x24"));
  tmux_->Keys({"q"});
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
    tmux_->Line("clear");
    startDemo(exit.mode);
    ASSERT_TRUE(tmux_->WaitFor(exit.ready));
    if (exit.signal != 0) {
      ASSERT_EQ(::kill(demoPid(), exit.signal), 0);
    } else {
      tmux_->Keys({exit.key});
    }
    ASSERT_TRUE(tmux_->WaitFor(exit.status)) << tmux_->Screen();
    EXPECT_EQ(tmux_->Screen().find(exit.ready), std::string::npos) << tmux_->Screen();
    expectRestored();
  }
  EXPECT_NE(tmux_->Screen().find("error=program failed: boom"), std::string::npos);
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
    tmux_->Line("clear");
    startDemo("confirm");
    ASSERT_TRUE(tmux_->WaitFor("Continuer ?"));
    EXPECT_NE(tmux_->Screen().find("[ No ]"), std::string::npos);
    tmux_->Keys(c.keys);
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
  tmux_->Keys({"C-u"});
  tmux_->Keys({"-l", "staging"});
  tmux_->Keys({"Enter"});
  tmux_->Keys({"-l", "s3cret"});
  ASSERT_TRUE(tmux_->WaitFor("> ******"));
  EXPECT_EQ(tmux_->Screen().find("s3cret"), std::string::npos);
  tmux_->Keys({"Enter", "Down", "Enter"});
  ASSERT_TRUE(tmux_->WaitFor("EXIT-0"));
  const std::vector<std::string> lines = linesFrom("before");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "name=staging token=s3cret php=8.3");
  EXPECT_EQ(tmux_->Screen().find("Version PHP"), std::string::npos);
  expectRestored();
}

}  // namespace
}  // namespace brenvik::term
