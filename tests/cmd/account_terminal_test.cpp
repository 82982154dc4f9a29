// The prompts of login and logout in a real terminal: tmux runs a shell, the shell runs the
// built program, and the test types keys and reads the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/text.h"
#include "os/env.h"
#include "os/process.h"
#include "support/api_sandbox.h"
#include "user_home.h"

namespace brenvik {
namespace {

using namespace std::chrono_literals;
using testing::ApiSandbox;
using testing::UserHome;

// A tmux server of our own (a private socket) with one 100×30 window running `sh` with the
// user's environment; killed, and its socket removed, with the object.
class Tmux {
 public:
  explicit Tmux(const UserHome& user)
      : socket_("brenvik-account-" + std::to_string(::getpid()) + "-" + std::to_string(next_++)) {
    const std::string path =
        std::filesystem::path(BRENVIK_BINARY).parent_path().string() + ":" + os::Getenv("PATH");
    std::vector<std::string> command = {
        "new-session", "-d", "-x", "100", "-y", "30", "-s", "t", "-c", user.home().string(), "env"};
    // env's options (-u) come before its assignments.
    std::vector<std::string> assignments;
    for (const auto& [name, value] : user.env()) {
      if (value) {
        assignments.push_back(name + "=" + *value);
      } else {
        command.insert(command.end(), {"-u", name});
      }
    }
    command.insert(command.end(), assignments.begin(), assignments.end());
    command.insert(command.end(), {"PATH=" + path, "PS1=sh> ", "sh"});
    started_ = run(command).has_value();
    if (started_) socketPath_ = show("#{socket_path}");
  }
  ~Tmux() {
    (void)run({"kill-server"});
    if (!socketPath_.empty()) std::filesystem::remove(socketPath_);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool started() const { return started_; }

  // Clears the screen and runs `commandLine`; the shell then prints "DONE<n>-<status>", which
  // Status waits for.
  void Run(const std::string& commandLine) {
    ++runs_;
    (void)run({"send-keys", "-t", "t", "-l",
               "clear; " + commandLine + "; echo DONE" + std::to_string(runs_) + "-$?"});
    (void)run({"send-keys", "-t", "t", "Enter"});
  }
  // The exit status of the last Run, or -1 when it did not end within 15 s.
  int Status() const {
    const std::string marker = "DONE" + std::to_string(runs_) + "-";
    int status = -1;
    eventually([&] {
      const std::string screen = Screen();
      const auto at = screen.find(marker);
      if (at == std::string::npos) return false;
      status = std::stoi(screen.substr(at + marker.size()));
      return true;
    });
    return status;
  }
  // Presses keys by tmux's names ("Enter", "C-c", "y"), or types text with literal = true.
  void Keys(const std::string& keys, bool literal = false) const {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    if (literal) args.push_back("-l");
    args.push_back(keys);
    (void)run(args);
  }
  std::string Screen() const {
    auto out = run({"capture-pane", "-p", "-t", "t"});
    return out ? out->out : "";
  }
  // Everything the window showed, scrolled-off lines included.
  std::string History() const {
    auto out = run({"capture-pane", "-p", "-S", "-", "-t", "t"});
    return out ? out->out : "";
  }
  // Waits, 15 s at most, until the screen holds `text`.
  bool WaitFor(const std::string& text) const {
    return eventually([&] { return Screen().find(text) != std::string::npos; });
  }

 private:
  core::Result<os::Captured> run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return os::RunCaptured(args);
  }
  std::string show(const std::string& format) const {
    auto out = run({"display-message", "-p", "-t", "t", format});
    return out ? std::string(core::TrimSpace(out->out)) : "";
  }
  static bool eventually(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
      if (done()) return true;
    }
    return false;
  }

  static inline std::atomic<int> next_{0};
  std::string socket_;
  std::string socketPath_;
  bool started_ = false;
  int runs_ = 0;
};

class AccountTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!os::RunCaptured({"tmux", "-V"})) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<Tmux>(user_);
    ASSERT_TRUE(tmux_->started());
    ASSERT_TRUE(tmux_->WaitFor("sh>"));
  }
  std::string settingsFor(const std::string& token) const {
    return UserHome::Settings(token, sandbox_.BaseURL(), "/keys/id");
  }

  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<Tmux> tmux_;
};

const std::string kTokenPrompt = "Collez votre token (bvk_*)";

TEST_F(AccountTerminalTest, TheTokenPromptShowsStarsAndIsErased) {
  user_.writeSettings(settingsFor(""));
  tmux_->Run("brenvik login");
  ASSERT_TRUE(tmux_->WaitFor(kTokenPrompt));
  tmux_->Keys(ApiSandbox::kToken, true);
  ASSERT_TRUE(tmux_->WaitFor(std::string(std::strlen(ApiSandbox::kToken), '*')));
  EXPECT_EQ(tmux_->Screen().find(ApiSandbox::kToken), std::string::npos);
  tmux_->Keys("Enter");
  EXPECT_EQ(tmux_->Status(), 0);

  const std::string screen = tmux_->Screen();
  EXPECT_NE(screen.find("  Scope requis : cli:deploy\n"
                        "\n"
                        "  → Vérification du token...\n"
                        "\n"
                        "✔ Connecté en tant que Zoé Martin (zoe@boutique-zoe.fr)\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(kTokenPrompt), std::string::npos);
  EXPECT_EQ(tmux_->History().find(ApiSandbox::kToken), std::string::npos);
  EXPECT_EQ(user_.settings(), settingsFor(ApiSandbox::kToken));
}

TEST_F(AccountTerminalTest, ACancelledOrEmptyPromptStoresNothing) {
  const std::string before = settingsFor("bvk_old");
  user_.writeSettings(before);
  const struct {
    std::string keys;
    std::string error;
  } cases[] = {
      {"C-c", "✖ saisie annulée"},
      {"Enter", "✖ token vide — opération annulée"},
  };
  for (const auto& c : cases) {
    tmux_->Run("brenvik login");
    ASSERT_TRUE(tmux_->WaitFor(kTokenPrompt));
    // Typed, then erased before Enter: the token is empty.
    tmux_->Keys("bvk_", true);
    if (c.keys == "Enter") {
      for (int i = 0; i < 4; ++i) tmux_->Keys("BSpace");
    }
    tmux_->Keys(c.keys);
    EXPECT_EQ(tmux_->Status(), 1) << c.error;
    const std::string screen = tmux_->Screen();
    EXPECT_NE(screen.find(c.error), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Vérification du token"), std::string::npos);
    EXPECT_EQ(screen.find(kTokenPrompt), std::string::npos);
    EXPECT_EQ(user_.settings(), before);
  }
}

TEST_F(AccountTerminalTest, LogoutAsksFirst) {
  const std::string before = settingsFor(ApiSandbox::kToken);
  user_.writeSettings(before);
  const struct {
    std::string keys;
    int status;
    std::string line;
    bool deleted;
  } cases[] = {
      {"n", 0, "⚠ Déconnexion annulée.", false},
      {"Enter", 0, "⚠ Déconnexion annulée.", false},  // No is the default
      {"C-c", 1, "✖ user aborted", false},
      {"y", 0, "✔ Déconnecté. Le token local a été supprimé.", true},
  };
  for (const auto& c : cases) {
    tmux_->Run("brenvik logout");
    ASSERT_TRUE(tmux_->WaitFor("Supprimer la session locale et vous déconnecter ?"));
    tmux_->Keys(c.keys);
    EXPECT_EQ(tmux_->Status(), c.status) << c.keys;
    const std::string screen = tmux_->Screen();
    EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Supprimer la session"), std::string::npos) << "erased";
    EXPECT_EQ(user_.settings().has_value(), !c.deleted) << c.keys;
  }
}

}  // namespace
}  // namespace brenvik
