/*
 * Tests the services screen model: the service list it shows, the error view that replaces it when
 * a load fails, the filter, and the Enter key that looks the highlighted service up in the local
 * project file to pick an environment to deploy to. Each test runs in a fresh temporary directory
 * that is also the working directory, so writeProject controls which project file Enter reads.
 * Screens get an 80 × 30 size and a loaded reply before keys are pressed, and views are compared
 * as plain lines with escape sequences stripped.
 */
#include "tui/services_screen.h"

#include <gtest/gtest.h>

#include "config/project.h"
#include "screen_test_support.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::tui {
namespace {

// The two shapes of reply: a list with no error, and an empty list with an error whose text the
// screen shows.
servicesLoadedMsg loaded(std::vector<api::Service> services) {
  return {std::move(services), std::nullopt};
}
servicesLoadedMsg failed(const std::string& why) { return {{}, core::Error(why)}; }

// A services screen of 80 × 30 cells that has received `services`.
DashboardModel screenWith(const std::vector<api::Service>& services) {
  DashboardModel screen = NewDashboard(unusedClient());
  screen.Update(term::WindowSizeMsg{80, 30});
  screen.Update(loaded(services));
  return screen;
}

// Runs the test in a directory of its own, with or without a project file.
class ServicesScreen : public ::testing::Test {
 protected:
  void writeProject(const std::string& text) const {
    testing::WriteFile(dir_ / config::kProjectFile, text);
  }

  testing::TempDir dir_;
  // Declared after dir_ so the directory exists before the working directory moves into it, and
  // members are destroyed in reverse order, so the old directory is restored before this one is
  // removed.
  testing::ScopedCwd cwd_{dir_.path()};
};

TEST_F(ServicesScreen, EntriesShowTheDomainOverPlanStatusAndType) {
  // The description is formatted as plan — status (type), and the uuid is never shown.
  const serviceItem item(api::Service{"u-1", "d.fr", "P", "S", "T"});
  EXPECT_EQ(item.Title(), "d.fr");
  EXPECT_EQ(item.Description(), "P — S (T)");
  EXPECT_EQ(item.FilterValue(), "d.fr");

  const DashboardModel screen = screenWith({kBoutique, kAtelier});
  const std::vector<std::string> lines = viewLines(screen.View());
  // Rows are fixed: title, blank, entry count, blank, then two rows per entry with a blank row
  // between, the highlighted entry marked by │.
  EXPECT_EQ(lines[0], " Services Brenvik ");
  EXPECT_EQ(lines[2], "2 entrées");
  EXPECT_EQ(lines[4], "│ boutique-zoe.fr");
  EXPECT_EQ(lines[5], "│ Hébergement Pro — active (cpanel)");
  EXPECT_EQ(lines[7], "  atelier-zoe.com");
  EXPECT_FALSE(shows(screen.View(), "uuid-"));
}

// Names the API sends are shown, never obeyed by the terminal, and each stays on its line.
TEST_F(ServicesScreen, HostileTextFromTheAPIIsShownNotObeyed) {
  const api::Service hostile{"u-1", "evil.fr\x1b]0;pwned\a", "Pro\x1b[2J\nfaux", "active\x9b",
                             "cpanel\x1b]52;c;eA==\a"};
  DashboardModel screen = screenWith({hostile, kAtelier});
  const std::vector<std::string> lines = viewLines(screen.View());
  EXPECT_EQ(lines[4], "│ evil.fr␛]0;pwned␇");
  // A lone byte that is not valid UTF-8 shows as the replacement character, while the other
  // control characters become their control pictures.
  EXPECT_EQ(lines[5], "│ Pro␛[2J␊faux — active\ufffd (cpanel␛]52;c;eA==␇)");
  EXPECT_EQ(lines[7], "  atelier-zoe.com");

  writeProject("environments:\n  prod:\n    domain: other.fr\n");
  // The project file binds neither this service's uuid nor its domain, so Enter puts a status line
  // under the list naming the service, its control characters pictured too.
  press(screen, {"enter"});
  EXPECT_EQ(viewLines(screen.View()).back(),
            " service evil.fr␛]0;pwned␇ absent de .brenvik.yml local ");

  screen.Update(failed("erreur liste services (502) : \x1b[2J<html>\n</html>"));
  EXPECT_EQ(core::StripANSI(screen.View()),
            "Erreur de chargement des services : erreur liste services (502) : ␛[2J<html>\n"
            "</html>\n\n(r pour réessayer, q pour quitter)\n");
}

TEST_F(ServicesScreen, LoadsFromInitAndReplacesTheListOrShowsTheError) {
  DashboardModel screen = NewDashboard(unusedClient());
  EXPECT_TRUE(isLoad(screen.Init()));
  screen.Update(term::WindowSizeMsg{80, 30});
  EXPECT_TRUE(shows(screen.View(), "Aucune entrée."));  // no loading indicator of its own

  screen.Update(loaded({kBoutique}));
  EXPECT_TRUE(shows(screen.View(), "boutique-zoe.fr"));

  screen.Update(failed("erreur liste services (500)"));
  EXPECT_EQ(core::StripANSI(screen.View()),
            "Erreur de chargement des services : erreur liste services (500)\n\n"
            "(r pour réessayer, q pour quitter)\n");
  EXPECT_TRUE(isLoad(press(screen, {"r"})));
  EXPECT_TRUE(shows(screen.View(), "Erreur de chargement"));  // until the reload's result

  screen.Update(loaded({kAtelier, kBoutique}));
  const std::vector<std::string> lines = viewLines(screen.View());
  EXPECT_EQ(lines[4], "│ atelier-zoe.com");
  EXPECT_EQ(lines[7], "  boutique-zoe.fr");
}

TEST_F(ServicesScreen, EnterFindsTheBoundEnvironmentOrSaysWhyNot) {
  const std::string invalid = "environments: [";
  // The expected YAML message comes from the same decoder the screen uses, so the test does not
  // depend on the parser's wording.
  const std::string yamlError = config::DecodeProject(invalid).error().Message();
  // In the last case z matches by domain and b by uuid, while a's domain differs only in case; b
  // sorts before z, so b is chosen.
  const struct {
    std::optional<std::string> project;  // nullopt: no project file
    std::string env;                     // chosen, or
    std::string status;                  // shown instead
  } cases[] = {
      {std::nullopt, "", "aucun .brenvik.yml ici — cd dans le projet puis brenvik init"},
      {invalid, "", "impossible de lire .brenvik.yml : " + yamlError},
      {"environments:\n  prod:\n    service_uuid: other\n    domain: other.fr\n", "",
       "service boutique-zoe.fr absent de .brenvik.yml local"},
      {"environments:\n  prod:\n    service_uuid: other\n    domain: boutique-zoe.fr\n", "prod",
       ""},
      {"environments:\n  prod:\n    service_uuid: uuid-boutique\n    domain: www.fr\n", "prod", ""},
      // Case matters, and of several bound environments the first by name is taken.
      {"environments:\n  z:\n    domain: boutique-zoe.fr\n  a:\n    domain: Boutique-zoe.fr\n"
       "  b:\n    service_uuid: uuid-boutique\n",
       "b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project.value_or("(no file)"));
    // Each case starts with no file, since the directory is shared by all cases of this test.
    std::filesystem::remove(dir_ / config::kProjectFile);
    if (c.project) writeProject(*c.project);
    DashboardModel screen = screenWith({kBoutique, kAtelier});
    const term::Cmd cmd = press(screen, {"enter"});
    EXPECT_EQ(screen.DeployEnv(), c.env);
    EXPECT_EQ(cmd.IsQuit(), !c.env.empty());
    if (c.status.empty()) {
      EXPECT_FALSE(shows(screen.View(), "brenvik.yml"));
    } else {
      // Under the list, over as many lines as it needs.
      std::string shown;
      // Joining the trimmed lines undoes the wrapping, so the status can be compared whole however
      // many lines it took.
      for (const std::string& line : viewLines(screen.View())) {
        shown += (shown.empty() ? "" : " ") + std::string(core::TrimSpace(line));
      }
      EXPECT_TRUE(shown.ends_with(c.status)) << shown;
    }
  }
}

TEST_F(ServicesScreen, TheStatusLineStaysUntilRefreshClearsIt) {
  DashboardModel screen = screenWith({kBoutique, kAtelier});
  press(screen, {"enter"});
  const std::string status = " aucun .brenvik.yml ici — cd dans le projet puis brenvik init ";
  EXPECT_EQ(viewLines(screen.View()).back(), status);
  EXPECT_LE(viewLines(screen.View()).size(), 30u);  // the list made room for it

  // Moving the highlight keeps the status line; only another Enter or a refresh changes it.
  press(screen, {"down"});
  EXPECT_TRUE(shows(screen.View(), "│ atelier-zoe.com"));
  EXPECT_EQ(viewLines(screen.View()).back(), status);

  writeProject("environments:\n  prod:\n    domain: other.fr\n");
  press(screen, {"enter"});
  EXPECT_EQ(viewLines(screen.View()).back(),
            " service atelier-zoe.com absent de .brenvik.yml local ");

  EXPECT_TRUE(isLoad(press(screen, {"r"})));
  EXPECT_FALSE(shows(screen.View(), "brenvik.yml"));  // at once, before the reload ends
  EXPECT_LE(viewLines(screen.View()).size(), 30u);
}

TEST_F(ServicesScreen, EnterDoesNothingWithoutAHighlightedService) {
  DashboardModel empty = screenWith({});
  // A command that converts to false means Enter did nothing at all, not even a status line.
  EXPECT_FALSE(press(empty, {"enter"}));
  EXPECT_TRUE(shows(empty.View(), "Aucune entrée."));
  EXPECT_FALSE(shows(empty.View(), "brenvik.yml"));

  DashboardModel filtered = screenWith({kBoutique, kAtelier});
  // A filter matching no entry leaves nothing highlighted, so Enter again does nothing.
  EXPECT_FALSE(press(filtered, {"/", "x", "y", "enter"}));
  EXPECT_TRUE(shows(filtered.View(), "Aucune correspondance."));
  EXPECT_FALSE(shows(filtered.View(), "brenvik.yml"));

  // Behind a load error the list is hidden: its highlighted service is not there to choose.
  writeProject("environments:\n  prod:\n    domain: boutique-zoe.fr\n");
  DashboardModel behindError = screenWith({kBoutique});
  behindError.Update(failed("erreur liste services (500)"));
  EXPECT_FALSE(press(behindError, {"enter"}));
  EXPECT_EQ(behindError.DeployEnv(), "");
  EXPECT_TRUE(shows(behindError.View(), "Erreur de chargement des services"));
}

// The error and the status line go on over as many lines as the width needs; the list makes
// room for the status line.
TEST_F(ServicesScreen, LongTextsAreWrappedToTheWidth) {
  DashboardModel screen = screenWith({kBoutique});
  screen.Update(term::WindowSizeMsg{40, 20});
  press(screen, {"enter"});
  std::vector<std::string> lines = viewLines(screen.View());
  // At 40 cells the status breaks after "le", the last word that fits with the leading space; the
  // rest goes to the final line.
  EXPECT_EQ(lines[lines.size() - 2], " aucun .brenvik.yml ici — cd dans le ");
  EXPECT_TRUE(lines.back().starts_with(" projet puis brenvik init ")) << lines.back();
  EXPECT_LE(lines.size(), 20u);

  screen.Update(failed("Get \"http://127.0.0.1:9/cli/services\": connexion refusée"));
  lines = viewLines(screen.View());
  // The error view wraps the same way; the quoted address stays whole because its 33 cells fit in
  // 40, and the view ends with a line feed, hence the last empty line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Erreur de chargement des services : Get",
                       "\"http://127.0.0.1:9/cli/services\":",
                       "connexion refusée",
                       "",
                       "(r pour réessayer, q pour quitter)",
                       "",
                   }));
}

TEST_F(ServicesScreen, TheFilterMatchesDomainsOnly) {
  DashboardModel screen = screenWith({kBoutique, kAtelier});
  press(screen, {"/", "a", "t", "e"});
  EXPECT_TRUE(shows(screen.View(), "│ atelier-zoe.com"));
  EXPECT_FALSE(shows(screen.View(), "boutique-zoe.fr"));

  // "pro" is in a plan, "active" a status, "cpanel" the type: none is searched.
  for (const std::string word : {"pro", "active", "cpanel"}) {
    DashboardModel other = screenWith({kBoutique, kAtelier});
    press(other, {"/"});
    for (char c : word) press(other, {std::string(1, c)});
    EXPECT_TRUE(shows(other.View(), "Aucune correspondance.")) << word;
  }
}

TEST_F(ServicesScreen, ItsKeysActWhileAFilterIsTyped) {
  // Only atelier-zoe.com is bound, so the Enter below succeeds only if it takes the highlighted
  // entry among the filtered ones rather than the first service overall.
  writeProject("environments:\n  staging:\n    domain: atelier-zoe.com\n");
  DashboardModel screen = screenWith({kBoutique, kAtelier});
  press(screen, {"/", "a", "t"});
  EXPECT_TRUE(isLoad(press(screen, {"r"})));
  EXPECT_TRUE(shows(screen.View(), "Filtre : at"));  // "r" was not typed into the filter
  EXPECT_FALSE(shows(screen.View(), "Filtre : atr"));
  EXPECT_TRUE(press(screen, {"enter"}).IsQuit());  // the highlighted entry among those shown
  EXPECT_EQ(screen.DeployEnv(), "staging");

  for (const std::string quit : {"q", "ctrl+c"}) {
    DashboardModel typing = screenWith({kBoutique});
    EXPECT_TRUE(press(typing, {"/", "b", quit}).IsQuit()) << quit;
    EXPECT_TRUE(typing.DeployEnv().empty());
  }
}

TEST_F(ServicesScreen, AReloadKeepsTheFilterOnTheNewEntries) {
  DashboardModel screen = screenWith({kBoutique});
  // With only boutique loaded, "ate" matches nothing, so Enter has no service to choose; the
  // filter then applies to the reloaded list, letting atelier through.
  press(screen, {"/", "a", "t", "e", "enter"});
  screen.Update(loaded({kBoutique, kAtelier}));
  EXPECT_TRUE(shows(screen.View(), "│ atelier-zoe.com"));
  EXPECT_FALSE(shows(screen.View(), "boutique-zoe.fr"));
}

}  // namespace
}  // namespace brenvik::tui
