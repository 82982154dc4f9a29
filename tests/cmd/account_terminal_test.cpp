// The prompts of login and logout in a real terminal: tmux runs a shell, the shell runs the
// built program, and the test types keys and reads the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "shell_terminal.h"
#include "support/api_sandbox.h"

namespace brenvik {
namespace {

using testing::ApiSandbox;
using testing::ShellTerminal;
using testing::TmuxSession;
using testing::UserHome;

// Fixture that drives the built program through a shell in a tmux window. It gives each test a
// temporary home and a sandbox API whose address goes into the settings.
class AccountTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tmux skips the test instead of failing it.
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    // A 100 by 30 screen in the user's home; Ready must hold before any command is typed.
    shell_ = std::make_unique<ShellTerminal>(user_, user_.home(), 100, 30);
    ASSERT_TRUE(shell_->Ready());
  }
  void run(const std::string& commandLine) { shell_->Run(commandLine); }
  int status() const { return shell_->Status(); }
  const TmuxSession& tmux() const { return shell_->tmux(); }
  // Settings text for a token, pointing at this sandbox with key path /keys/id, so a test can
  // write the file or compare it whole.
  std::string settingsFor(const std::string& token) const {
    return UserHome::Settings(token, sandbox_.BaseURL(), "/keys/id");
  }

  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<ShellTerminal> shell_;
};

// The login prompt's text. Tests wait for it to appear, then check that it is gone from the
// screen.
const std::string kTokenPrompt = "Collez votre token (bvk_*)";

TEST_F(AccountTerminalTest, TheTokenPromptShowsStarsAndIsErased) {
  user_.writeSettings(settingsFor(""));
  run("brenvik login");
  ASSERT_TRUE(tmux().WaitFor(kTokenPrompt));
  tmux().Type(ApiSandbox::kToken);
  // One star per character: waiting for strlen stars shows that every key has arrived before the
  // screen is searched for the token itself.
  ASSERT_TRUE(tmux().WaitFor(std::string(std::strlen(ApiSandbox::kToken), '*')));
  EXPECT_EQ(tmux().Screen().find(ApiSandbox::kToken), std::string::npos);
  tmux().Press({"Enter"});
  EXPECT_EQ(status(), 0);

  const std::string screen = tmux().Screen();
  EXPECT_NE(screen.find("  Scope requis : cli:deploy\n"
                        "\n"
                        "  → Vérification du token...\n"
                        "\n"
                        "✔ Connecté en tant que Zoé Martin (zoe@boutique-zoe.fr)\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(kTokenPrompt), std::string::npos);
  // The scrollback history is checked as well as the visible screen, so the token must never have
  // been echoed.
  EXPECT_EQ(tmux().History().find(ApiSandbox::kToken), std::string::npos);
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
    ASSERT_TRUE(tmux().WaitFor(kTokenPrompt));
    // Typed, then erased before Enter: the token is empty.
    tmux().Type("bvk_");
    // For the Enter case, four backspaces erase the four characters of bvk_, so an empty token is
    // submitted. C-c cancels with bvk_ still typed.
    if (c.keys == "Enter") {
      for (int i = 0; i < 4; ++i) tmux().Press({"BSpace"});
    }
    tmux().Press({c.keys});
    EXPECT_EQ(status(), 1) << c.error;
    const std::string screen = tmux().Screen();
    EXPECT_NE(screen.find(c.error), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Vérification du token"), std::string::npos);
    EXPECT_EQ(screen.find(kTokenPrompt), std::string::npos);
    // Both ways of cancelling leave the earlier settings, holding bvk_old, untouched.
    EXPECT_EQ(user_.settings(), before);
  }
}

TEST_F(AccountTerminalTest, LogoutAsksFirst) {
  const std::string before = settingsFor(ApiSandbox::kToken);
  user_.writeSettings(before);
  // Enter takes the default answer, which is no. C-c exits with 1 instead of 0 because it aborts
  // rather than declines.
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
    ASSERT_TRUE(tmux().WaitFor("Supprimer la session locale et vous déconnecter ?"));
    tmux().Press({c.keys});
    EXPECT_EQ(status(), c.status) << c.keys;
    const std::string screen = tmux().Screen();
    EXPECT_NE(screen.find(c.line), std::string::npos) << screen;
    // The question line is erased from the screen whatever the answer.
    EXPECT_EQ(screen.find("Supprimer la session"), std::string::npos) << "erased";
    // Only the y answer removes the settings file.
    EXPECT_EQ(user_.settings().has_value(), !c.deleted) << c.keys;
  }
}

// Whoever controls the account's profile controls these texts: they are shown, never obeyed.
// No clipboard write, no new window title, no cleared screen, no line of their own.
TEST_F(AccountTerminalTest, HostileNamesAreShownNotObeyed) {
  // The sandbox account carries escape sequences in name and email, and a newline in plan followed
  // by text shaped like whoami's API line.
  sandbox_.PatchState({{"user",
                        {{"name", "Zoé\x1b]0;pwned\a\x1b]52;c;cHduZWQ=\a"},
                         {"email", "zoe@x.fr\x1b[2Jeffacé"},
                         {"plan", "Pro\n  API   : http://evil"}}}});
  user_.writeSettings(settingsFor(""));
  // watch logs what the program writes to the terminal into a file in the home, so the raw bytes
  // can be checked apart from the rendered screen.
  const testing::TerminalWatch watch(tmux(), user_.home() / "written");
  run("brenvik login --token " + std::string(ApiSandbox::kToken) + "; brenvik whoami");
  ASSERT_EQ(status(), 0);

  const std::string api = "  API   : " + sandbox_.BaseURL();
  const std::string written = watch.Written(api);
  const std::string screen = tmux().Screen();
  // Control characters come out as visible symbols (␛, ␇, ␊). The name therefore stays on one
  // line, and the newline in plan cannot make a second API line.
  EXPECT_NE(screen.find("✔ Connecté en tant que Zoé␛]0;pwned␇␛]52;c;cHduZWQ=␇ "
                        "(zoe@x.fr␛[2Jeffacé)\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  Nom   : Zoé␛]0;pwned␇␛]52;c;cHduZWQ=␇\n"
                        "  Email : zoe@x.fr␛[2Jeffacé\n"
                        "  Plan  : Pro␊  API   : http://evil\n" +
                        api + "\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(written.find("\x1b]"), std::string::npos);  // the program itself writes no OSC
  // The email's clear-screen sequence never reaches the terminal raw.
  EXPECT_EQ(written.find("\x1b[2Jeffac"), std::string::npos);
  EXPECT_FALSE(watch.ClipboardWritten());
  EXPECT_FALSE(watch.TitleChanged());
}

}  // namespace
}  // namespace brenvik
