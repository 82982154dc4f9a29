// `brenvik` alone in a real terminal: tmux runs a shell, the shell runs the built program
// against the sandbox API, and the test types keys and reads the screen.
#include <gtest/gtest.h>

#include "support/api_sandbox.h"
#include "support/tmux_session.h"
#include "user_home.h"

namespace brenvik {
namespace {

using testing::ApiSandbox;
using testing::TmuxSession;
using testing::UserHome;

const std::string kServicesFooter = "entrée: déployer (projet local) · h: historique · q: quitter";
const std::string kHistoryFooter = "n/p: page suivante/précédente · esc: retour · q: quitter";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

class Dashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    user_.writeSettings(UserHome::Settings(sandbox_.Token(), sandbox_.BaseURL(), "/keys/id"));
    tmux_ = std::make_unique<TmuxSession>(80, 24, user_.home(), user_.Shell());
    ASSERT_TRUE(tmux_->Started());
    ASSERT_TRUE(tmux_->WaitFor("sh>"));
    line("stty -a > before.txt; echo READY-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("READY-42"));
  }

  void line(const std::string& text) const {
    tmux_->Type(text);
    tmux_->Press({"Enter"});
  }
  // Starts `brenvik`; the shell prints "DONE<n>-<status>" when it ends, which status() reads
  // (the typed line holds "DONE$((0+<n>))-" instead).
  void startDashboard() {
    ++runs_;
    line("brenvik; echo DONE$((0+" + std::to_string(runs_) + "))-$?");
  }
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
  // The screen's rows, and its last row that is not blank.
  std::vector<std::string> rows() const { return splitLines(tmux_->Screen()); }
  std::string lastRow() const {
    std::vector<std::string> all = rows();
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all.empty() ? "" : all.back();
  }
  bool shows(const std::string& text) const {
    return tmux_->Screen().find(text) != std::string::npos;
  }
  // The requests for the history, each by its query.
  std::vector<std::string> historyQueries() const {
    std::vector<std::string> queries;
    for (const auto& request : sandbox_.Requests()) {
      if (request.path == ApiSandbox::Path("/cli/deploys")) queries.push_back(request.query);
    }
    return queries;
  }
  std::size_t servicesLoads() const {
    std::size_t count = 0;
    for (const auto& request : sandbox_.Requests()) {
      count += request.path == ApiSandbox::Path("/cli/services");
    }
    return count;
  }
  // The terminal as the dashboard found it: same modes, cursor shown, main screen back.
  void expectRestored() const {
    line("stty -a > after.txt; echo CHECKED-$((40+2))");
    ASSERT_TRUE(tmux_->WaitFor("CHECKED-42"));
    EXPECT_EQ(testing::ReadFile(user_.home() / "after.txt"),
              testing::ReadFile(user_.home() / "before.txt"));
    EXPECT_EQ(tmux_->Show("#{alternate_on}"), "0");
    EXPECT_EQ(tmux_->Show("#{cursor_flag}"), "1");
    EXPECT_TRUE(shows("READY-42"));  // what was there before
  }

  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<TmuxSession> tmux_;
  int runs_ = 0;
};

TEST_F(Dashboard, ShowsTheServicesAndLeavesTheTerminalAsItWas) {
  for (const std::string quit : {"q", "C-c", "Escape"}) {
    SCOPED_TRACE(quit);
    startDashboard();
    ASSERT_TRUE(tmux_->WaitFor("│ Hébergement Pro — active (cpanel)"));
    const std::vector<std::string> screen = rows();
    EXPECT_EQ(screen[0], " Services Brenvik");
    EXPECT_EQ(screen[2], "2 items");
    EXPECT_EQ(screen[4], "│ boutique-zoe.fr");
    EXPECT_EQ(screen[7], "  atelier-zoe.com");
    EXPECT_EQ(screen[8], "  Hébergement Starter — suspended (cpanel)");
    EXPECT_EQ(lastRow(), " " + kServicesFooter);
    EXPECT_EQ(tmux_->Show("#{alternate_on}"), "1");
    EXPECT_FALSE(shows("READY-42"));

    tmux_->Press({quit});
    EXPECT_EQ(status(), 0);
    // Nothing printed after the dashboard: the status line follows the command line.
    EXPECT_TRUE(shows("))-$?\nDONE" + std::to_string(runs_) + "-0"));
    expectRestored();
  }
}

TEST_F(Dashboard, ASlowLoadNeverHoldsTheUserBack) {
  // Longer than any wait of this test: a dashboard that waited for it would fail the test.
  sandbox_.AddFault({.method = "GET", .path = ApiSandbox::Path("/cli/services"), .delayMs = 60000});
  startDashboard();
  ASSERT_TRUE(tmux_->WaitFor("No items."));
  tmux_->Press({"h"});  // a second load while the first is still out
  ASSERT_TRUE(tmux_->WaitFor("Historique des déploiements (page 1/3)"));
  tmux_->Press({"Escape"});
  ASSERT_TRUE(tmux_->WaitFor(kServicesFooter));
  tmux_->Press({"q"});
  EXPECT_EQ(status(), 0);
  expectRestored();
}

TEST_F(Dashboard, AFailedLoadShowsTheErrorAndRRetries) {
  // Every attempt of the first load (the client tries a failing GET three times).
  sandbox_.AddFault(
      {.method = "GET", .path = ApiSandbox::Path("/cli/services"), .times = 3, .status = 500});
  startDashboard();
  ASSERT_TRUE(
      tmux_->WaitFor("Erreur de chargement des services : erreur liste services (500)\n"
                     "\n"
                     "(r pour réessayer, q pour quitter)\n"));
  EXPECT_FALSE(shows("Services Brenvik"));
  EXPECT_TRUE(shows(" " + kServicesFooter));
  tmux_->Press({"r"});
  ASSERT_TRUE(tmux_->WaitFor("│ boutique-zoe.fr"));
  EXPECT_FALSE(shows("Erreur"));
  tmux_->Press({"q"});
  EXPECT_EQ(status(), 0);
}

TEST_F(Dashboard, TheHistoryPagesThroughEveryRecord) {
  startDashboard();
  ASSERT_TRUE(tmux_->WaitFor("│ boutique-zoe.fr"));
  tmux_->Press({"h"});
  ASSERT_TRUE(tmux_->WaitFor(" Historique des déploiements (page 1/3)"));
  EXPECT_TRUE(shows("20 items"));
  EXPECT_TRUE(
      shows("│ ✔ api.boutique-zoe.fr → staging\n"
            "│ laravel · develop · 65s · 2025-03-23 10:45:00\n"));
  EXPECT_TRUE(
      shows("  ✖ api.boutique-zoe.fr → staging\n"
            "  laravel · develop · 62s · 2025-03-22 10:42:00\n"));
  EXPECT_TRUE(shows(" " + kHistoryFooter));

  tmux_->Press({"n"});
  ASSERT_TRUE(tmux_->WaitFor("(page 2/3)"));
  tmux_->Press({"Right"});
  ASSERT_TRUE(tmux_->WaitFor("(page 3/3)"));
  EXPECT_TRUE(shows("5 items"));
  EXPECT_TRUE(shows("│ ✔ boutique-zoe.fr → production\n│ laravel · main · 25s"));
  tmux_->Press({"n"});  // the last page: no load
  tmux_->Press({"p"});
  ASSERT_TRUE(tmux_->WaitFor("(page 2/3)"));
  tmux_->Press({"BSpace"});
  ASSERT_TRUE(tmux_->WaitFor(" Services Brenvik"));
  tmux_->Press({"h"});  // shows page 2 at once and reloads it
  ASSERT_TRUE(tmux_->WaitFor("(page 2/3)"));
  ASSERT_TRUE(TmuxSession::Eventually([&] { return historyQueries().size() == 5; }));
  const std::string page = "&per_page=20";
  EXPECT_EQ(historyQueries(),
            (std::vector<std::string>{"page=1" + page, "page=2" + page, "page=3" + page,
                                      "page=2" + page, "page=2" + page}));
  EXPECT_EQ(servicesLoads(), 1u);  // coming back from the history reloads nothing
  tmux_->Press({"q"});
  EXPECT_EQ(status(), 0);
}

TEST_F(Dashboard, RedrawsAtTheTerminalsNewSize) {
  startDashboard();
  ASSERT_TRUE(tmux_->WaitFor("│ boutique-zoe.fr"));
  ASSERT_TRUE(tmux_->Command({"resize-window", "-t", "t", "-x", "64", "-y", "12"}));
  ASSERT_TRUE(tmux_->WaitFor("  • ◦"));  // one entry a page now
  std::vector<std::string> screen = rows();
  ASSERT_EQ(screen.size(), 12u);
  EXPECT_EQ(screen[0], " Services Brenvik");  // the whole view fits: nothing scrolled off
  EXPECT_EQ(screen[4], "│ boutique-zoe.fr");
  EXPECT_EQ(screen[6], "  • ◦");
  EXPECT_TRUE(screen[8].ends_with("…"));  // the help cut at 64 columns
  EXPECT_EQ(screen[9], " " + kServicesFooter);

  tmux_->Press({"h"});  // built after the start: it gets the size at once
  ASSERT_TRUE(tmux_->WaitFor(" Historique des déploiements (page 1/3)"));
  screen = rows();
  EXPECT_EQ(screen[0], " Historique des déploiements (page 1/3)");
  EXPECT_TRUE(screen[6].starts_with("  • ◦ ◦"));  // twenty pages of one entry
  EXPECT_EQ(lastRow(), " " + kHistoryFooter);

  ASSERT_TRUE(tmux_->Command({"resize-window", "-t", "t", "-x", "120", "-y", "30"}));
  ASSERT_TRUE(tmux_->WaitFor("p page précédente • r rafraîchir • q quitter"));
  tmux_->Press({"Escape"});  // the services missed that resize while hidden
  ASSERT_TRUE(tmux_->WaitFor("? more keys • entrée sélectionner • r rafraîchir • q quitter"));
  screen = rows();
  ASSERT_EQ(screen.size(), 30u);
  EXPECT_EQ(screen[0], " Services Brenvik");
  EXPECT_EQ(lastRow(), " " + kServicesFooter);
  tmux_->Press({"q"});
  EXPECT_EQ(status(), 0);
}

}  // namespace
}  // namespace brenvik
