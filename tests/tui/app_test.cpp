#include "tui/app.h"

#include <gtest/gtest.h>

#include "config/project.h"
#include "screen_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::tui {
namespace {

const std::string kServicesFooter =
    " entrée: déployer (projet local) · h: historique · q: quitter ";
const std::string kHistoryFooter = " n/p: page suivante/précédente · esc: retour · q: quitter ";

deploysLoadedMsg deploysPage(std::int64_t current, std::int64_t last, const std::string& domain) {
  deploysLoadedMsg msg;
  api::DeployRecord rec;
  rec.Domain = domain;
  rec.Status = "success";
  msg.records = {rec};
  msg.meta = {current, 20, 45, last};
  return msg;
}

// The shell in a terminal whose size the test sets; it starts with the services loaded.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(isLoad(app_.Init()));
    app_.Update(terminal_);
    app_.Update(servicesLoadedMsg{{kBoutique, kAtelier}, std::nullopt});
  }
  std::string footer() const { return viewLines(app_.View()).back(); }
  void resize(int width, int height) {
    terminal_ = {width, height};
    app_.Update(terminal_);
  }

  term::WindowSizeMsg terminal_{80, 24};
  AppModel app_{unusedClient(), [this] { return terminal_; }};
};

TEST_F(Shell, QuitKeysEndTheDashboardWithNothingToDo) {
  const struct {
    std::vector<std::string> keys;
    bool quits;
  } cases[] = {
      {{"q"}, true},
      {{"ctrl+c"}, true},
      {{"esc"}, true},  // the list's own, with no filter
      {{"h", "q"}, true},
      {{"h", "ctrl+c"}, true},
      {{"h", "esc"}, false},  // back to the services
      {{"h", "backspace"}, false},
      {{"/", "b", "esc"}, false},  // cancels the filter
      {{"/", "b", "q"}, true},
      {{"h", "/", "b", "q"}, true},
  };
  for (const auto& c : cases) {
    AppModel app(unusedClient(), [] { return term::WindowSizeMsg{80, 24}; });
    app.Update(servicesLoadedMsg{{kBoutique}, std::nullopt});
    EXPECT_EQ(press(app, c.keys).IsQuit(), c.quits) << c.keys.back();
    EXPECT_EQ(app.Action(), ExitAction{}) << c.keys.back();
  }
}

TEST_F(Shell, HistoryKeyAndBackKeysSwitchScreensWithTheirFooters) {
  EXPECT_EQ(footer(), kServicesFooter);
  EXPECT_TRUE(isLoad(press(app_, {"h"})));
  EXPECT_EQ(footer(), kHistoryFooter);
  EXPECT_EQ(viewLines(app_.View())[0], " Historique des déploiements ");
  EXPECT_FALSE(press(app_, {"h"}));    // the history's list takes it: no second load
  EXPECT_FALSE(press(app_, {"esc"}));  // returning reloads nothing
  EXPECT_EQ(footer(), kServicesFooter);
  EXPECT_TRUE(shows(app_.View(), "│ boutique-zoe.fr"));
  press(app_, {"h"});
  EXPECT_FALSE(press(app_, {"backspace"}));
  EXPECT_EQ(footer(), kServicesFooter);
}

TEST_F(Shell, SwitchKeysActWhileAFilterIsTyped) {
  press(app_, {"/", "a"});
  EXPECT_TRUE(isLoad(press(app_, {"h"})));
  EXPECT_EQ(footer(), kHistoryFooter);
  app_.Update(deploysPage(1, 1, "boutique-zoe.fr"));
  press(app_, {"/", "x"});
  EXPECT_TRUE(shows(app_.View(), "Filtre : x"));
  EXPECT_FALSE(press(app_, {"backspace"}));  // leaves instead of erasing the "x"
  EXPECT_EQ(footer(), kServicesFooter);
  EXPECT_TRUE(shows(app_.View(), "Filtre : a"));  // the "h" never reached the filter
  EXPECT_FALSE(shows(app_.View(), "Filtre : ah"));
}

TEST_F(Shell, ReopenedHistoryShowsItsPageAtOnceAndReloadsIt) {
  press(app_, {"h"});
  app_.Update(deploysPage(1, 5, "page-un.fr"));
  press(app_, {"n"});
  app_.Update(deploysPage(2, 5, "page-deux.fr"));
  press(app_, {"esc"});
  EXPECT_TRUE(isLoad(press(app_, {"h"})));
  EXPECT_EQ(viewLines(app_.View())[0], " Historique des déploiements (page 2/5) ");
  EXPECT_TRUE(shows(app_.View(), "page-deux.fr"));
  EXPECT_TRUE(isLoad(press(app_, {"p"})));  // still on page 2
}

TEST_F(Shell, AResultForTheOtherScreenIsDropped) {
  EXPECT_TRUE(isLoad(press(app_, {"r"})));
  press(app_, {"h"});
  app_.Update(servicesLoadedMsg{{kAtelier}, std::nullopt});  // the reload, too late
  app_.Update(servicesLoadedMsg{{}, core::Error("trop tard")});
  EXPECT_FALSE(shows(app_.View(), "trop tard"));
  press(app_, {"esc"});
  EXPECT_TRUE(shows(app_.View(), "│ boutique-zoe.fr"));
  EXPECT_TRUE(shows(app_.View(), "atelier-zoe.com"));
  EXPECT_TRUE(shows(app_.View(), "2 entrées"));

  app_.Update(deploysPage(1, 3, "perdu.fr"));  // a history page after going back
  press(app_, {"h"});
  EXPECT_EQ(viewLines(app_.View())[0], " Historique des déploiements ");
  EXPECT_FALSE(shows(app_.View(), "perdu.fr"));
}

TEST_F(Shell, EnterOnABoundServiceEndsWithADeploy) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  testing::WriteFile(dir / config::kProjectFile,
                     "environments:\n  staging:\n    service_uuid: uuid-atelier\n");
  EXPECT_FALSE(press(app_, {"enter"}));  // boutique-zoe.fr is not bound
  EXPECT_EQ(app_.Action(), ExitAction{});
  EXPECT_TRUE(press(app_, {"down", "enter"}).IsQuit());
  EXPECT_EQ(app_.Action(), (ExitAction{"deploy", "staging"}));
}

TEST_F(Shell, TheViewFitsTheTerminalWhateverTheScreen) {
  testing::TempDir dir;
  testing::ScopedCwd cwd(dir.path());  // no project file: Enter gives a status line
  // From the height where the list's full help (two bands of columns at this width), one entry,
  // the status line and the footer (two lines each at this width) fit.
  for (int height = 21; height <= 40; ++height) {
    resize(60, height);
    const auto fits = [&](const std::string& what) {
      const std::vector<std::string> lines = viewLines(app_.View());
      EXPECT_LE(lines.size(), static_cast<std::size_t>(height)) << what << " at " << height;
      const std::string footer(
          core::TrimSpace(what == "history" ? kHistoryFooter : kServicesFooter));
      std::string end;
      for (std::size_t i = lines.size() - 2; i < lines.size(); ++i) {
        end += (end.empty() ? "" : " ") + std::string(core::TrimSpace(lines[i]));
      }
      EXPECT_TRUE(end.ends_with(footer)) << end;
    };
    fits("services");
    press(app_, {"enter"});
    fits("services");
    press(app_, {"?"});
    fits("services");
    press(app_, {"?", "r"});
    press(app_, {"h"});
    app_.Update(deploysPage(1, 3, "boutique-zoe.fr"));
    fits("history");
    press(app_, {"esc"});
  }
}

TEST_F(Shell, AScreenThatComesUpGetsTheTerminalsSizeAtOnce) {
  // Rows a 20-entry page takes at a height: the list draws as many entries as fit.
  const auto entriesShown = [this] {
    std::size_t count = 0;
    for (const std::string& line : viewLines(app_.View()))
      count += line.find("→") != std::string::npos;
    return count;
  };
  deploysLoadedMsg twenty = deploysPage(1, 3, "un-tres-long-domaine-de-boutique.fr");
  twenty.records.resize(20, twenty.records[0]);

  terminal_ = {80, 40};  // resized before the history first opens: no event reached it
  press(app_, {"h"});
  app_.Update(twenty);
  EXPECT_EQ(entriesShown(), 11u);  // (40 - footer - 6 lines around the entries) / 3

  press(app_, {"esc"});
  resize(80, 22);  // while the services show
  press(app_, {"h"});
  EXPECT_EQ(entriesShown(), 5u);

  resize(30, 22);  // the entries are cut to the new width
  for (const std::string& line : viewLines(app_.View())) {
    if (line.find("→") != std::string::npos) {
      EXPECT_EQ(core::DisplayWidth(line), 30u) << line;
    }
  }
}

}  // namespace
}  // namespace brenvik::tui
