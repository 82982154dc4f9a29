// The prompts of login and logout in a real terminal: tmux runs a shell, the shell runs the
// built program, and the test types keys and reads the screen.
#include <gtest/gtest.h>

#include <cstring>

#include "support/api_sandbox.h"
#include "support/tmux_session.h"
#include "user_home.h"

namespace brenvik {
namespace {

using testing::ApiSandbox;
using testing::TmuxSession;
using testing::UserHome;

class AccountTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxSession>(100, 30, user_.home(), user_.Shell());
    ASSERT_TRUE(tmux_->Started());
    ASSERT_TRUE(tmux_->WaitFor("sh>"));
  }
  // Clears the screen and runs `commandLine`; the shell then prints "DONE<n>-<status>", which
  // status() waits for.
  void run(const std::string& commandLine) {
    ++runs_;
    tmux_->Type("clear; " + commandLine + "; echo DONE" + std::to_string(runs_) + "-$?");
    tmux_->Press({"Enter"});
  }
  // The exit status of the last run, or -1 when it did not end in time.
  int status() const {
    const std::string marker = "DONE" + std::to_string(runs_) + "-";
    int code = -1;
    TmuxSession::Eventually([&] {
      const std::string screen = tmux_->Screen();
      const auto at = screen.find(marker);
      if (at == std::string::npos) return false;
      code = std::stoi(screen.substr(at + marker.size()));
      return true;
    });
    return code;
  }
  std::string settingsFor(const std::string& token) const {
    return UserHome::Settings(token, sandbox_.BaseURL(), "/keys/id");
  }

  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<TmuxSession> tmux_;
  int runs_ = 0;
};

const std::string kTokenPrompt = "Collez votre token (bvk_*)";

TEST_F(AccountTerminalTest, TheTokenPromptShowsStarsAndIsErased) {
  user_.writeSettings(settingsFor(""));
  run("brenvik login");
  ASSERT_TRUE(tmux_->WaitFor(kTokenPrompt));
  tmux_->Type(ApiSandbox::kToken);
  ASSERT_TRUE(tmux_->WaitFor(std::string(std::strlen(ApiSandbox::kToken), '*')));
  EXPECT_EQ(tmux_->Screen().find(ApiSandbox::kToken), std::string::npos);
  tmux_->Press({"Enter"});
  EXPECT_EQ(status(), 0);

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
    run("brenvik login");
    ASSERT_TRUE(tmux_->WaitFor(kTokenPrompt));
    // Typed, then erased before Enter: the token is empty.
    tmux_->Type("bvk_");
    if (c.keys == "Enter") {
      for (int i = 0; i < 4; ++i) tmux_->Press({"BSpace"});
    }
    tmux_->Press({c.keys});
    EXPECT_EQ(status(), 1) << c.error;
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
    run("brenvik logout");
    ASSERT_TRUE(tmux_->WaitFor("Supprimer la session locale et vous déconnecter ?"));
    tmux_->Press({c.keys});
    EXPECT_EQ(status(), c.status) << c.keys;
    const std::string screen = tmux_->Screen();
    EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Supprimer la session"), std::string::npos) << "erased";
    EXPECT_EQ(user_.settings().has_value(), !c.deleted) << c.keys;
  }
}

}  // namespace
}  // namespace brenvik
