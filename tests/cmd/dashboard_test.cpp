// `brenvik` alone in a real terminal: tmux runs a shell, the shell runs the built program
// against the sandbox API, and the test types keys and reads the screen.
#include <gtest/gtest.h>

#include "shell_terminal.h"
#include "support/api_sandbox.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "user_home.h"

namespace brenvik {
namespace {

using testing::ApiSandbox;
using testing::ShellTerminal;
using testing::TmuxSession;
using testing::UserHome;

const std::string kServicesFooter = "entrée: déployer (projet local) · h: historique · q: quitter";
const std::string kHistoryFooter = "n/p: page suivante/précédente · esc: retour · q: quitter";

class Dashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    user_.writeSettings(UserHome::Settings(sandbox_.Token(), sandbox_.BaseURL(), "/keys/id"));
    shell_ = std::make_unique<ShellTerminal>(user_, user_.home(), 80, 24);
    ASSERT_TRUE(shell_->Ready());
    shell_->Run("stty -a > before.txt");
    ASSERT_EQ(shell_->Status(), 0);
  }

  const TmuxSession& tmux() const { return shell_->tmux(); }
  // Starts `brenvik` under a line that it must leave as it found it.
  void startDashboard() const { shell_->Run("echo BEFORE-DASHBOARD; brenvik"); }
  // The screen's rows, and its last row that is not blank.
  std::vector<std::string> rows() const { return testing::Lines(tmux().Screen()); }
  std::string lastRow() const {
    std::vector<std::string> all = rows();
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all.empty() ? "" : all.back();
  }
  bool shows(const std::string& text) const {
    return tmux().Screen().find(text) != std::string::npos;
  }
  // The requests for the history, each by its query.
  std::vector<std::string> historyQueries() const {
    std::vector<std::string> queries;
    for (const auto& request : sandbox_.RequestsFor("/cli/deploys")) {
      queries.push_back(request.query);
    }
    return queries;
  }
  std::size_t servicesLoads() const { return sandbox_.RequestsFor("/cli/services").size(); }
  // Once the dashboard has ended: the main screen back as it was, nothing printed after the
  // dashboard, the same terminal modes, the cursor shown.
  void expectRestored() const {
    EXPECT_EQ(shell_->Output(), "BEFORE-DASHBOARD\n");
    EXPECT_EQ(tmux().Show("#{alternate_on}"), "0");
    EXPECT_EQ(tmux().Show("#{cursor_flag}"), "1");
    const std::string before = testing::ReadFile(user_.home() / "before.txt");
    shell_->Run("stty -a > after.txt");
    ASSERT_EQ(shell_->Status(), 0);
    EXPECT_EQ(testing::ReadFile(user_.home() / "after.txt"), before);
  }

  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<ShellTerminal> shell_;
};

TEST_F(Dashboard, ShowsTheServicesAndLeavesTheTerminalAsItWas) {
  for (const std::string quit : {"q", "C-c", "Escape"}) {
    SCOPED_TRACE(quit);
    startDashboard();
    ASSERT_TRUE(tmux().WaitFor("│ Hébergement Pro — active (cpanel)"));
    const std::vector<std::string> screen = rows();
    EXPECT_EQ(screen[0], " Services Brenvik");
    EXPECT_EQ(screen[2], "2 entrées");
    EXPECT_EQ(screen[4], "│ boutique-zoe.fr");
    EXPECT_EQ(screen[7], "  atelier-zoe.com");
    EXPECT_EQ(screen[8], "  Hébergement Starter — suspended (cpanel)");
    EXPECT_EQ(lastRow(), " " + kServicesFooter);
    EXPECT_EQ(tmux().Show("#{alternate_on}"), "1");
    EXPECT_FALSE(shows("BEFORE-DASHBOARD"));

    tmux().Press({quit});
    EXPECT_EQ(shell_->Status(), 0);
    expectRestored();
  }
}

TEST_F(Dashboard, ASlowLoadNeverHoldsTheUserBack) {
  // Longer than any wait of this test: a dashboard that waited for it would fail the test.
  sandbox_.AddFault({.method = "GET", .path = ApiSandbox::Path("/cli/services"), .delayMs = 60000});
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("Aucune entrée."));
  tmux().Press({"h"});  // a second load while the first is still out
  ASSERT_TRUE(tmux().WaitFor("Historique des déploiements (page 1/3)"));
  tmux().Press({"Escape"});
  ASSERT_TRUE(tmux().WaitFor(kServicesFooter));
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
  expectRestored();
}

TEST_F(Dashboard, AFailedLoadShowsTheErrorAndRRetries) {
  // Every attempt of the first load (the client tries a failing GET three times).
  sandbox_.AddFault(
      {.method = "GET", .path = ApiSandbox::Path("/cli/services"), .times = 3, .status = 500});
  startDashboard();
  ASSERT_TRUE(
      tmux().WaitFor("Erreur de chargement des services : erreur liste services (500)\n"
                     "\n"
                     "(r pour réessayer, q pour quitter)\n"));
  EXPECT_FALSE(shows("Services Brenvik"));
  EXPECT_TRUE(shows(" " + kServicesFooter));
  tmux().Press({"r"});
  ASSERT_TRUE(tmux().WaitFor("│ boutique-zoe.fr"));
  EXPECT_FALSE(shows("Erreur"));
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
}

// The error's cause is wider than any usual terminal: it goes on over the next lines.
TEST_F(Dashboard, ALoadErrorShowsItsCauseWhole) {
  user_.writeSettings(UserHome::Settings(sandbox_.Token(), "http://127.0.0.1:9", "/keys/id"));
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("(r pour réessayer, q pour quitter)"));
  std::string error;
  for (const std::string& row : rows()) {
    if (row.empty()) break;
    error += (error.empty() ? "" : " ") + row;
  }
  EXPECT_TRUE(error.starts_with(
      "Erreur de chargement des services : Get \"http://127.0.0.1:9/cli/services\": "))
      << error;
  EXPECT_NE(error.find("127.0.0.1 port 9"), std::string::npos) << error;
  EXPECT_GT(error.size(), 80u);
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
}

// Behind an error the list is hidden: Enter there must not deploy its highlighted service.
TEST_F(Dashboard, EnterOnAnErrorDeploysNothing) {
  testing::WriteFile(user_.home() / ".brenvik.yml",
                     "project: boutique\nenvironments:\n  production:\n    domain: "
                     "boutique-zoe.fr\n");
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("│ boutique-zoe.fr"));
  sandbox_.AddFault(
      {.method = "GET", .path = ApiSandbox::Path("/cli/services"), .times = 3, .status = 500});
  tmux().Press({"r"});
  ASSERT_TRUE(tmux().WaitFor("(r pour réessayer, q pour quitter)"));
  tmux().Press({"Enter"});
  ASSERT_TRUE(tmux().WaitFor("Erreur de chargement des services"));
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
  expectRestored();  // nothing printed after the dashboard
  for (const auto& request : sandbox_.Requests()) {
    EXPECT_EQ(request.path.find("deploy-info"), std::string::npos) << request.path;
  }
}

// The full help of each screen names the keys that reach its list, and none that the screen or
// the shell takes first ("h" opens the history, Esc leaves it).
TEST_F(Dashboard, TheHelpNamesOnlyKeysThatDoWhatItSays) {
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("│ boutique-zoe.fr"));
  tmux().Press({"?"});
  ASSERT_TRUE(tmux().WaitFor("moins de touches"));
  EXPECT_TRUE(shows("←/pgup     entrées précédentes")) << tmux().Screen();
  EXPECT_FALSE(shows("←/h"));
  EXPECT_TRUE(shows("esc quitter"));
  EXPECT_TRUE(shows("entrée sélectionner\n")) << tmux().Screen();
  EXPECT_TRUE(shows("r      rafraîchir\n")) << tmux().Screen();

  tmux().Press({"h"});
  ASSERT_TRUE(tmux().WaitFor("(page 1/3)"));
  tmux().Press({"/"});
  ASSERT_TRUE(tmux().WaitFor("Filtre :"));
  EXPECT_TRUE(shows("\nenter valider le filtre • n page suivante • p page précédente • "))
      << tmux().Screen();
  EXPECT_FALSE(shows("annuler le filtre"));
  tmux().Press({"Escape"});  // leaves the history, as the footer says
  ASSERT_TRUE(tmux().WaitFor(" Services Brenvik"));
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
}

TEST_F(Dashboard, TheHistoryPagesThroughEveryRecord) {
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("│ boutique-zoe.fr"));
  tmux().Press({"h"});
  ASSERT_TRUE(tmux().WaitFor(" Historique des déploiements (page 1/3)"));
  EXPECT_TRUE(shows("20 entrées"));
  EXPECT_TRUE(
      shows("│ ✔ api.boutique-zoe.fr → staging\n"
            "│ laravel · develop · 65s · 2025-03-23 10:45:00\n"));
  EXPECT_TRUE(
      shows("  ✖ api.boutique-zoe.fr → staging\n"
            "  laravel · develop · 62s · 2025-03-22 10:42:00\n"));
  EXPECT_TRUE(shows(" " + kHistoryFooter));

  tmux().Press({"n"});
  ASSERT_TRUE(tmux().WaitFor("(page 2/3)"));
  tmux().Press({"Right"});
  ASSERT_TRUE(tmux().WaitFor("(page 3/3)"));
  EXPECT_TRUE(shows("5 entrées"));
  EXPECT_TRUE(shows("│ ✔ boutique-zoe.fr → production\n│ laravel · main · 25s"));
  tmux().Press({"n"});  // the last page: no load
  tmux().Press({"p"});
  ASSERT_TRUE(tmux().WaitFor("(page 2/3)"));
  tmux().Press({"BSpace"});
  ASSERT_TRUE(tmux().WaitFor(" Services Brenvik"));
  tmux().Press({"h"});  // shows page 2 at once and reloads it
  ASSERT_TRUE(tmux().WaitFor("(page 2/3)"));
  ASSERT_TRUE(TmuxSession::Eventually([&] { return historyQueries().size() == 5; }));
  const std::string page = "&per_page=20";
  EXPECT_EQ(historyQueries(),
            (std::vector<std::string>{"page=1" + page, "page=2" + page, "page=3" + page,
                                      "page=2" + page, "page=2" + page}));
  EXPECT_EQ(servicesLoads(), 1u);  // coming back from the history reloads nothing
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
}

// The provider's texts fill the lists, and anyone who can deploy on the account names the
// branches every teammate's history shows: they are shown, never obeyed, each on its line.
TEST_F(Dashboard, HostileTextsAreShownNotObeyed) {
  core::JSON state = sandbox_.State();
  state["services"][0]["domain"] = "evil.fr\x1b]0;pwned\a";
  state["services"][0]["plan"] = "Pro\x1b]52;c;cHduZWQ=\a\nfaux";
  state["deploys"][0]["branch"] = "develop\x1b[2Jeffacé";
  sandbox_.SetState(state);
  const testing::TerminalWatch watch(tmux(), user_.home() / "written");
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("│ evil.fr␛]0;pwned␇"));
  std::vector<std::string> screen = rows();
  EXPECT_EQ(screen[4], "│ evil.fr␛]0;pwned␇");
  EXPECT_EQ(screen[5], "│ Pro␛]52;c;cHduZWQ=␇␊faux — active (cpanel)");
  EXPECT_EQ(screen[7], "  atelier-zoe.com");
  tmux().Press({"h"});
  ASSERT_TRUE(tmux().WaitFor("│ laravel · develop␛[2Jeffacé · 65s"));
  EXPECT_TRUE(shows("│ ✔ api.boutique-zoe.fr → staging\n"));
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);

  const std::string written = watch.Written("DONE2-0");
  EXPECT_EQ(written.find("\x1b]"), std::string::npos);  // the program itself writes no OSC
  EXPECT_EQ(written.find("\x1b[2Jeffac"), std::string::npos);
  EXPECT_FALSE(watch.ClipboardWritten());
  EXPECT_FALSE(watch.TitleChanged());
}

TEST_F(Dashboard, RedrawsAtTheTerminalsNewSize) {
  startDashboard();
  ASSERT_TRUE(tmux().WaitFor("│ boutique-zoe.fr"));
  ASSERT_TRUE(tmux().Command({"resize-window", "-t", "t", "-x", "64", "-y", "12"}));
  ASSERT_TRUE(tmux().WaitFor("  • ◦"));  // one entry a page now
  std::vector<std::string> screen = rows();
  ASSERT_EQ(screen.size(), 12u);
  EXPECT_EQ(screen[0], " Services Brenvik");  // the whole view fits: nothing scrolled off
  EXPECT_EQ(screen[4], "│ boutique-zoe.fr");
  EXPECT_EQ(screen[6], "  • ◦");
  EXPECT_TRUE(screen[8].ends_with("…"));  // the help cut at 64 columns
  EXPECT_EQ(screen[9], " " + kServicesFooter);

  tmux().Press({"h"});  // built after the start: it gets the size at once
  ASSERT_TRUE(tmux().WaitFor(" Historique des déploiements (page 1/3)"));
  screen = rows();
  EXPECT_EQ(screen[0], " Historique des déploiements (page 1/3)");
  EXPECT_TRUE(screen[6].starts_with("  • ◦ ◦"));  // twenty pages of one entry
  EXPECT_EQ(lastRow(), " " + kHistoryFooter);

  ASSERT_TRUE(tmux().Command({"resize-window", "-t", "t", "-x", "120", "-y", "30"}));
  ASSERT_TRUE(tmux().WaitFor("p page précédente • r rafraîchir • q quitter"));
  tmux().Press({"Escape"});  // the services missed that resize while hidden
  ASSERT_TRUE(
      tmux().WaitFor("? plus de touches • esc quitter • entrée sélectionner • r rafraîchir"));
  screen = rows();
  ASSERT_EQ(screen.size(), 30u);
  EXPECT_EQ(screen[0], " Services Brenvik");
  EXPECT_EQ(lastRow(), " " + kServicesFooter);
  tmux().Press({"q"});
  EXPECT_EQ(shell_->Status(), 0);
}

}  // namespace
}  // namespace brenvik
