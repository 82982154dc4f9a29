/*
 * Exercises the deploy history screen as a model: records become list items, paging keys return a
 * load command, and deploysLoadedMsg replies replace the entries and page numbers. Each test sizes
 * a screen, feeds it replies and key presses, and reads the title, entries and error text from the
 * view as plain lines. isLoad tells a background load apart from no command and from quit.
 */
#include "tui/history_screen.h"

#include <gtest/gtest.h>

#include "screen_test_support.h"

namespace brenvik::tui {
namespace {

// The ID doubles as the duration in seconds, so each description shows which record it came from:
// record 21 shows 21s.
api::DeployRecord record(std::int64_t id, std::string domain = "boutique-zoe.fr") {
  api::DeployRecord rec;
  rec.ID = id;
  rec.Domain = std::move(domain);
  rec.Environment = "production";
  rec.Branch = "main";
  rec.Type = "laravel";
  rec.DurationSeconds = id;
  rec.Status = "success";
  rec.DeployedAt = "2025-03-0" + std::to_string(id % 9 + 1) + " 10:00:00";
  return rec;
}

// A page of `count` records, the first numbered `first`, with the reply's page numbers.
deploysLoadedMsg page(std::int64_t current, std::int64_t last, int count = 20, int first = 1) {
  deploysLoadedMsg msg;
  for (int i = 0; i < count; ++i) msg.records.push_back(record(first + i));
  // Only the first and last meta values vary between tests, and the title reads them as page
  // current/last; the two middle values stay fixed.
  msg.meta = {current, 20, 45, last};
  return msg;
}

std::string title(const HistoryModel& screen) { return viewLines(screen.View())[0]; }

// A history screen of 80 × 30 cells.
HistoryModel newScreen() {
  HistoryModel screen = NewHistory(unusedClient());
  screen.Update(term::WindowSizeMsg{80, 30});
  return screen;
}

TEST(HistoryScreen, EntriesShowOutcomeTargetAndDetails) {
  api::DeployRecord rec = record(1);
  rec.Type = "deploy";
  rec.DurationSeconds = 42;
  rec.DeployedAt = "2025-03-01T10:00:00.000000Z";
  rec.CommitSHA = "abc123";
  rec.ErrorMessage = "boom";
  // The title marks success with ✔ and joins domain and environment; only the domain is given to
  // the filter, so a branch or type typed there matches nothing.
  const deployItem item(rec);
  EXPECT_EQ(item.Title(), "✔ boutique-zoe.fr → production");
  EXPECT_EQ(item.Description(), "deploy · main · 42s · 2025-03-01T10:00:00.000000Z");
  EXPECT_EQ(item.FilterValue(), "boutique-zoe.fr");

  // Only the exact lowercase "success" gets the check mark: another case, an empty status or a
  // leading space all fall to the failure mark.
  for (const std::string status : {"failed", "Success", "", " success"}) {
    rec.Status = status;
    EXPECT_EQ(deployItem(rec).Title(), "✖ boutique-zoe.fr → production") << status;
  }
}

// Anyone who deploys on the account names the branch every teammate's history shows: it is
// shown, never obeyed by the terminal, and stays on its line.
TEST(HistoryScreen, HostileTextIsShownNotObeyed) {
  api::DeployRecord rec = record(1, "evil.fr\x1b]0;pwned\a");
  rec.Branch = "main\x1b]52;c;eA==\a\nfaux";
  rec.Environment = "prod\x7f";
  HistoryModel screen = newScreen();
  deploysLoadedMsg msg = page(1, 1, 1);
  msg.records = {rec, record(2)};
  screen.Update(msg);
  const std::vector<std::string> lines = viewLines(screen.View());
  EXPECT_EQ(lines[4], "│ ✔ evil.fr␛]0;pwned␇ → prod␡");
  EXPECT_EQ(lines[5], "│ laravel · main␛]52;c;eA==␇␊faux · 1s · 2025-03-02 10:00:00");
  EXPECT_EQ(lines[7], "  ✔ boutique-zoe.fr → production");

  screen.Update(deploysLoadedMsg{{}, {}, core::Error("réponse : \x1b[2J")});
  EXPECT_EQ(core::StripANSI(screen.View()),
            "Erreur de chargement de l'historique : réponse : ␛[2J\n\n"
            "(r pour réessayer, q pour quitter)\n");
}

TEST(HistoryScreen, PagesMoveAtOnceAndTheTitleWhenThePageArrives) {
  HistoryModel screen = newScreen();
  EXPECT_EQ(title(screen), " Historique des déploiements ");
  EXPECT_TRUE(isLoad(screen.Init()));
  screen.Update(page(1, 3));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/3) ");
  EXPECT_TRUE(shows(screen.View(), "20 entrées"));

  EXPECT_FALSE(isLoad(press(screen, {"p"})));  // on page 1
  EXPECT_FALSE(isLoad(press(screen, {"left"})));
  // The request moves the page at once, but the title waits for the reply's numbers, so it still
  // reads 1/3 here.
  EXPECT_TRUE(isLoad(press(screen, {"n"})));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/3) ");
  screen.Update(page(2, 3, 20, 21));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 2/3) ");
  EXPECT_TRUE(shows(screen.View(), "│ ✔ boutique-zoe.fr → production\n│ laravel · main · 21s"));

  EXPECT_TRUE(isLoad(press(screen, {"right"})));
  screen.Update(page(3, 3, 5, 41));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 3/3) ");
  EXPECT_TRUE(shows(screen.View(), "5 entrées"));
  EXPECT_FALSE(isLoad(press(screen, {"n"})));  // on the last page
  EXPECT_TRUE(isLoad(press(screen, {"p"})));
  EXPECT_TRUE(isLoad(press(screen, {"r"})));
}

TEST(HistoryScreen, AtTheLastPageRightTurnsTheListsOwnPages) {
  HistoryModel screen = NewHistory(unusedClient());
  screen.Update(term::WindowSizeMsg{80, 20});  // room for a few entries a page
  screen.Update(page(1, 1));
  EXPECT_TRUE(shows(screen.View(), "│ ✔ boutique-zoe.fr → production\n│ laravel · main · 1s"));
  // At height 20 fewer entries fit than the 20 records, so with the reply's last page reached
  // right pages within the list instead of loading, hiding the first entry's description, and left
  // brings it back.
  EXPECT_FALSE(isLoad(press(screen, {"right"})));
  EXPECT_FALSE(shows(screen.View(), "│ laravel · main · 1s"));
  EXPECT_FALSE(isLoad(press(screen, {"left"})));
  EXPECT_TRUE(shows(screen.View(), "│ laravel · main · 1s"));
  EXPECT_FALSE(isLoad(press(screen, {"h"})));  // not the shell's key here: the list's
}

TEST(HistoryScreen, AFailedLoadShowsTheErrorUntilARetrySucceeds) {
  HistoryModel screen = newScreen();
  screen.Update(page(1, 3));
  EXPECT_TRUE(isLoad(press(screen, {"n"})));
  screen.Update(deploysLoadedMsg{{}, {}, core::Error("erreur historique déploiements (503)")});
  EXPECT_EQ(core::StripANSI(screen.View()),
            "Erreur de chargement de l'historique : erreur historique déploiements (503)\n\n"
            "(r pour réessayer, q pour quitter)\n");
  // The retry starts a load, yet the error stays in the view until a reply arrives.
  EXPECT_TRUE(isLoad(press(screen, {"r"})));
  EXPECT_TRUE(shows(screen.View(), "Erreur de chargement"));
  // The page moved by "n" stays: a second "n" asks for page 3, not 2.
  EXPECT_TRUE(isLoad(press(screen, {"n"})));
  EXPECT_FALSE(isLoad(press(screen, {"n"})));
  screen.Update(page(2, 3, 20, 21));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 2/3) ");
}

TEST(HistoryScreen, TheReplysPageNumbersWinWhenGiven) {
  HistoryModel screen = newScreen();
  screen.Update(page(1, 3));
  press(screen, {"n"});
  screen.Update(page(1, 3));  // asked for page 2, told page 1
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/3) ");
  EXPECT_FALSE(isLoad(press(screen, {"p"})));

  // Only the records are taken from this reply: the list drops to 3 entries while the title keeps
  // the earlier 1/3.
  screen.Update(page(0, 0, 3));  // no page information: the numbers stay
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/3) ");
  EXPECT_TRUE(shows(screen.View(), "3 entrées"));
  screen.Update(page(0, 4, 3));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/4) ");
}

TEST(HistoryScreen, AnEmptyHistoryIsOneEmptyPage) {
  HistoryModel screen = newScreen();
  // An empty page 1 of 1 has no neighbour either way, so none of the paging keys loads.
  screen.Update(page(1, 1, 0));
  EXPECT_EQ(title(screen), " Historique des déploiements (page 1/1) ");
  EXPECT_TRUE(shows(screen.View(), "Aucune entrée."));
  for (const std::string key : {"n", "p", "right", "left"}) {
    EXPECT_FALSE(isLoad(press(screen, {key}))) << key;
  }
}

TEST(HistoryScreen, ItsKeysActWhileAFilterIsTyped) {
  HistoryModel screen = newScreen();
  screen.Update(page(1, 3, 2));
  press(screen, {"/", "b", "o"});
  // While a filter is being typed, n still moves the page and is not added to the filter text, and
  // q still quits.
  EXPECT_TRUE(isLoad(press(screen, {"n"})));
  EXPECT_TRUE(shows(screen.View(), "Filtre : bo"));
  EXPECT_FALSE(shows(screen.View(), "Filtre : bon"));
  EXPECT_TRUE(press(screen, {"q"}).IsQuit());

  // At a bound the key is not the screen's: it is typed into the filter.
  HistoryModel last = newScreen();
  // With a single page there is no next page, so n falls through to the filter as a typed letter.
  last.Update(page(1, 1, 2));
  press(last, {"/", "n"});
  EXPECT_TRUE(shows(last.View(), "Filtre : n"));
}

TEST(HistoryScreen, TheFilterSearchesTheDomainsOfTheCurrentPage) {
  HistoryModel screen = newScreen();
  deploysLoadedMsg reply = page(1, 2, 2);
  reply.records[1] = record(2, "api.boutique-zoe.fr");
  reply.records[1].Environment = "staging";
  screen.Update(reply);
  // Only this page's two domains are searched; the match line names the filter text and the page's
  // total.
  press(screen, {"/", "a", "p", "i"});
  EXPECT_TRUE(shows(screen.View(), "“api” : 1 sur 2 entrées"));
  EXPECT_TRUE(shows(screen.View(), "│ ✔ api.boutique-zoe.fr → staging"));
}

}  // namespace
}  // namespace brenvik::tui
