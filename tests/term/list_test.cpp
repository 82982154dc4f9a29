/*
 * Tests List, a titled, paged and filterable list of two-line entries, through key presses and its
 * drawn rows with ANSI escapes stripped. Entry is a minimal Item filtered by its title; the
 * helpers press keys, split the view into rows and name the selected entry. Most tests copy a
 * prepared List for each case, so each starts from the same highlight, page and filter state.
 */
#include "term/list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "term/fuzzy.h"

namespace brenvik::term {
namespace {

class Entry : public Item {
 public:
  Entry(std::string title, std::string description)
      : title_(std::move(title)), description_(std::move(description)) {}
  std::string Title() const override { return title_; }
  std::string Description() const override { return description_; }
  // Filters look at the title only, never at the description.
  std::string FilterValue() const override { return title_; }

 private:
  std::string title_;
  std::string description_;
};

std::vector<std::shared_ptr<const Item>> entries(const std::vector<std::string>& titles) {
  std::vector<std::shared_ptr<const Item>> out;
  for (const auto& title : titles) out.push_back(std::make_shared<Entry>(title, "about " + title));
  return out;
}

// Presses the keys in turn; true when the last one asked to quit.
bool press(List& list, const std::vector<std::string>& keys) {
  bool quit = false;
  // Each key's result overwrites quit, so only the last key counts.
  for (const auto& key : keys) quit = list.Update(KeyMsg{key}).IsQuit();
  return quit;
}

std::vector<std::string> lines(const List& list) {
  std::vector<std::string> out;
  const std::string view = core::StripANSI(list.View());
  std::size_t start = 0;
  // Splits on every line break without trimming; the text after the last break, even when empty,
  // is the last row.
  for (std::size_t nl; (nl = view.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(view.substr(start, nl - start));
  }
  out.push_back(view.substr(start));
  return out;
}

std::string plain(const List& list) { return core::StripANSI(list.View()); }

std::string selected(const List& list) {
  // (none) stands for no selection, as on an empty list or a filter that matches nothing.
  return list.SelectedItem() ? list.SelectedItem()->Title() : "(none)";
}

const std::vector<std::string> kDomains = {"shop.example.fr", "api.example.fr", "blog.exemple.fr",
                                           "rapid.io", "docs.example.fr"};

TEST(List, DrawsTwoLineEntriesCutToTheWidthWithTheHighlightMarked) {
  List list("Services");
  list.SetItems(
      {std::make_shared<Entry>("a-very-long-domain-name.example.fr", "Pro — active (cpanel)"),
       std::make_shared<Entry>("b.fr", "Basic — active (cpanel)")});
  // 24 columns and 30 rows: rows longer than 24 are cut with an ellipsis, and the view fills all
  // 30 rows.
  list.SetSize(24, 30);
  const auto view = lines(list);
  ASSERT_GE(view.size(), 9u);
  EXPECT_EQ(view[0], " Services ");
  EXPECT_EQ(view[2], "2 entrées");
  // The highlighted entry is marked with │ on both its lines; the others are indented by two
  // spaces.
  EXPECT_EQ(view[4], "│ a-very-long-domain-na…");
  EXPECT_EQ(view[5], "│ Pro — active (cpanel)");
  // A blank row separates the entries.
  EXPECT_EQ(view[6], "");
  EXPECT_EQ(view[7], "  b.fr");
  EXPECT_EQ(view[8], "  Basic — active (cpane…");
  for (const auto& line : view) EXPECT_LE(core::DisplayWidth(line), 24u) << line;
  EXPECT_EQ(view.size(), 30u);  // the help line stays at the bottom
}

TEST(List, DrawsNoEntriesWhileTheWidthIsZero) {
  List list("Services");
  list.SetItems(entries(kDomains));
  // With no size set, no entry is drawn, yet the first entry is already selected.
  EXPECT_EQ(plain(list).find("example"), std::string::npos);
  EXPECT_EQ(selected(list), "shop.example.fr");
  list.SetSize(40, 0);
  // A width is enough for entries to be drawn, even with a height of 0.
  EXPECT_NE(plain(list).find("shop.example.fr"), std::string::npos);
}

TEST(List, ShowsEmptyListsAndHasNoSelectionThen) {
  List list("Services");
  list.SetSize(40, 20);
  EXPECT_EQ(list.SelectedItem(), nullptr);
  EXPECT_NE(plain(list).find("Aucune entrée"), std::string::npos);
  // With no entries, moves and enter change nothing, and enter does not quit.
  EXPECT_FALSE(press(list, {"down", "end", "enter"}));
  EXPECT_EQ(list.SelectedItem(), nullptr);
}

TEST(List, MovesTheHighlightAndJumpsToTheEnds) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(40, 40);
  // Moves stop at the ends: G then down stays on the last entry.
  const struct {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      {{"down"}, "api.example.fr"},         {{"j", "j"}, "blog.exemple.fr"},
      {{"j", "j", "up"}, "api.example.fr"}, {{"j", "k", "k"}, "shop.example.fr"},
      {{"end"}, "docs.example.fr"},         {{"G", "down"}, "docs.example.fr"},
      {{"G", "home"}, "shop.example.fr"},   {{"G", "g"}, "shop.example.fr"},
  };
  for (const auto& c : cases) {
    // A copy per case, so every key list starts on the first entry.
    List l = list;
    press(l, c.keys);
    EXPECT_EQ(selected(l), c.want) << testing::PrintToString(c.keys);
  }
}

TEST(List, TurnsItsOwnPages) {
  List list;
  list.SetItems(entries(kDomains));
  // Title, status bar, two entries, pagination and help: two entries per page, three pages.
  list.SetSize(40, 14);
  // The dots show three pages with the first current: five entries at two a page make pages of 2,
  // 2 and 1.
  EXPECT_NE(plain(list).find("• ◦ ◦"), std::string::npos) << plain(list);
  // Each next-page key shows the second page and selects its first entry, blog.exemple.fr.
  for (const std::string next : {"right", "l", "pgdown", "f", "d"}) {
    List l = list;
    press(l, {next});
    EXPECT_EQ(selected(l), "blog.exemple.fr") << next;
    EXPECT_EQ(plain(l).find("shop.example.fr"), std::string::npos);
    EXPECT_NE(plain(l).find("◦ • ◦"), std::string::npos);
  }
  for (const std::string previous : {"left", "h", "pgup", "b", "u"}) {
    List l = list;
    // j selects api.example.fr and right turns to page two; each previous-page key then comes back
    // to api.example.fr.
    press(l, {"j", "right", previous});
    EXPECT_EQ(selected(l), "api.example.fr") << previous;
  }
  List l = list;
  // Turning past the last page does nothing: three rights stop on page three.
  press(l, {"right", "right", "right"});
  EXPECT_EQ(selected(l), "docs.example.fr");  // the last page has one entry
  press(l, {"left", "left", "left"});
  EXPECT_EQ(selected(l), "shop.example.fr");
  press(l, {"down", "down"});  // moving down crosses to the next page
  EXPECT_NE(plain(l).find("blog.exemple.fr"), std::string::npos);
}

TEST(List, FiltersByFuzzyMatchBestFirst) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(60, 40);
  // / starts typing a filter.
  press(list, {"/"});
  EXPECT_EQ(list.GetFilterState(), FilterState::Filtering);
  press(list, {"a", "p", "i"});
  EXPECT_EQ(selected(list), "api.example.fr");  // a word start beats "rapid"
  const std::string view = plain(list);
  EXPECT_NE(view.find("Filtre : api"), std::string::npos);
  // Two of the five titles hold a, p and i in that order: api.example.fr and rapid.io.
  EXPECT_NE(view.find("“api” : 2 sur 5 entrées"), std::string::npos);
  EXPECT_LT(view.find("api.example.fr"), view.find("rapid.io"));
  EXPECT_EQ(view.find("shop.example.fr"), std::string::npos);
  // While typing, letters that are keys elsewhere go into the filter.
  press(list, {"backspace", "backspace", "backspace", "q", "j"});
  EXPECT_EQ(list.GetFilterState(), FilterState::Filtering);
  // q and j went into the filter as qj, which no title matches, so nothing is selected.
  EXPECT_EQ(list.SelectedItem(), nullptr);
  EXPECT_NE(plain(list).find("Aucune correspondance."), std::string::npos);
}

TEST(List, AcceptsCancelsAndClearsTheFilter) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(60, 40);
  // Each of these keys ends typing and applies the filter blo, leaving only blog.exemple.fr.
  for (const std::string accept : {"enter", "tab", "shift+tab", "ctrl+k", "up", "ctrl+j", "down"}) {
    List l = list;
    press(l, {"/", "b", "l", "o", accept});
    EXPECT_EQ(l.GetFilterState(), FilterState::FilterApplied) << accept;
    EXPECT_EQ(selected(l), "blog.exemple.fr");
    EXPECT_EQ(plain(l).find("shop.example.fr"), std::string::npos);
  }
  List applied = list;
  press(applied, {"/", "d", "o", "c", "enter"});
  EXPECT_FALSE(press(applied, {"esc"}));  // clears the filter, the highlight stays
  EXPECT_EQ(applied.GetFilterState(), FilterState::Unfiltered);
  EXPECT_EQ(selected(applied), "docs.example.fr");
  EXPECT_NE(plain(applied).find("shop.example.fr"), std::string::npos);

  List cancelled = list;
  // esc while typing drops the filter altogether, and the count is back to all five entries.
  EXPECT_FALSE(press(cancelled, {"/", "x", "esc"}));
  EXPECT_EQ(cancelled.GetFilterState(), FilterState::Unfiltered);
  EXPECT_NE(plain(cancelled).find("5 entrées"), std::string::npos);

  List empty = list;
  press(empty, {"/", "enter"});  // accepting nothing is no filter
  EXPECT_EQ(empty.GetFilterState(), FilterState::Unfiltered);

  List reopened = applied;
  press(reopened, {"/", "d", "o", "enter", "/", "c"});  // "/" edits the applied filter
  // After esc cleared applied, the filter do is applied anew; / reopens it with do kept, so c
  // makes doc.
  EXPECT_NE(plain(reopened).find("Filtre : doc"), std::string::npos);
}

TEST(List, QuitKeysDependOnTheFilterState) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(60, 40);
  // Unfiltered, q, esc and ctrl+c each quit.
  EXPECT_TRUE(press(list, {"q"}));
  EXPECT_TRUE(press(list, {"esc"}));
  EXPECT_TRUE(press(list, {"ctrl+c"}));
  List typing = list;
  // typing keeps its state across calls: q goes into the filter, then esc only cancels the filter.
  EXPECT_FALSE(press(typing, {"/", "q"}));
  EXPECT_FALSE(press(typing, {"esc"}));
  // ctrl+c quits even while a filter is being typed.
  EXPECT_TRUE(press(typing, {"/", "ctrl+c"}));
  List applied = list;
  // With a filter applied, esc clears it instead of quitting, while q quits.
  EXPECT_FALSE(press(applied, {"/", "s", "enter", "esc"}));
  EXPECT_TRUE(press(applied, {"/", "s", "enter", "q"}));
}

TEST(List, KeepsTheFilterWhenItsEntriesAreReplaced) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(60, 40);
  press(list, {"/", "b", "l", "o", "g", "enter"});
  // The applied filter blog is matched again against the new titles: blog.example.com and
  // newblog.fr stay, and shop.example.com is hidden.
  list.SetItems(entries({"blog.example.com", "shop.example.com", "newblog.fr"}));
  EXPECT_EQ(list.GetFilterState(), FilterState::FilterApplied);
  EXPECT_EQ(plain(list).find("shop.example.com"), std::string::npos);
  EXPECT_NE(plain(list).find("newblog.fr"), std::string::npos);
  // An empty set leaves no selection.
  list.SetItems({});
  EXPECT_EQ(list.SelectedItem(), nullptr);
}

KeyBinding enterKey{{"enter"}, "entrée", "sélectionner"};
KeyBinding refreshKey{{"r"}, "r", "rafraîchir"};
KeyBinding quitKey{{"q", "ctrl+c"}, "q", "quitter"};
// Empty help texts: the binding takes its key, but nothing is shown for it.
KeyBinding hiddenKey{{"h"}, "", ""};
// Takes esc and backspace away from the list and shows no help for them.
KeyBinding backKey{{"esc", "backspace"}, "", ""};

// The help offers the list's own keys in the order of its key map, then the extra bindings; a
// key an extra binding takes is not offered for what the list would do with it.
TEST(List, HelpLinesOfferOnlyTheKeysThatReachTheList) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(200, 40);
  // The extra bindings are listed after the list's own keys; since quitKey takes q, the list
  // offers only esc for quitting.
  list.SetAdditionalHelpKeys([] { return std::vector{enterKey, refreshKey, quitKey, hiddenKey}; });
  EXPECT_EQ(lines(list).back(),
            "↑/k haut • ↓/j bas • / filtrer • ? plus de touches • esc quitter • entrée "
            "sélectionner • r rafraîchir • q quitter");
  press(list, {"?"});
  std::vector<std::string> full = lines(list);
  // Keeps the last six rows, the full help, whose tallest column has six entries.
  full.erase(full.begin(), full.end() - 6);
  for (std::string& row : full) {  // one space between words, wherever the columns align them
    row.erase(
        std::unique(row.begin(), row.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        row.end());
  }
  const std::vector<std::string> columns[] = {
      {"↑/k haut", "↓/j bas", "←/pgup entrées précédentes", "→/l/pgdown entrées suivantes",
       "g/home début", "G/end fin"},
      {"/ filtrer"},
      {"? moins de touches", "esc quitter"},
      {"entrée sélectionner", "r rafraîchir", "q quitter"},
  };
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    for (std::size_t row = 0; row < columns[c].size(); ++row) {
      EXPECT_NE(full[row].find(columns[c][row]), std::string::npos) << columns[c][row];
      // The first entries of the columns appear left to right in this order.
      if (c > 0 && row == 0) {
        EXPECT_LT(full[row].find(columns[c - 1][0]), full[row].find(columns[c][row]));
      }
    }
  }
  // h belongs to hiddenKey, so the previous-page help names only ← and pgup.
  EXPECT_EQ(full[0].find("←/h"), std::string::npos);
  // ? closes the full help and / starts a filter; as enterKey takes enter, tab is offered to
  // accept the filter.
  press(list, {"?", "/"});
  EXPECT_EQ(lines(list).back(),
            "tab valider le filtre • esc annuler le filtre • entrée sélectionner • r rafraîchir • "
            "q quitter");

  List history;
  history.SetItems(entries(kDomains));
  history.SetSize(200, 40);
  history.SetAdditionalHelpKeys([] { return std::vector{quitKey, backKey}; });
  press(history, {"/"});
  // Here enter is free, so it accepts the filter; esc belongs to backKey, so no cancel help is
  // shown.
  EXPECT_EQ(lines(history).back(), "enter valider le filtre • q quitter");
  press(history, {"x", "enter"});
  // With the filter applied, esc is offered neither for clearing it nor for quitting, as backKey
  // takes it.
  EXPECT_EQ(lines(history).back(),
            "↑/k haut • ↓/j bas • / filtrer • ? plus de touches • q quitter");

  List bare;
  bare.SetItems(entries(kDomains));
  bare.SetSize(200, 40);
  press(bare, {"/", "x", "enter"});
  // With no extra bindings and a filter applied, esc is offered for clearing it and q for
  // quitting.
  EXPECT_EQ(lines(bare).back(),
            "↑/k haut • ↓/j bas • / filtrer • esc effacer le filtre • ? plus de touches • q "
            "quitter");
  bare.SetShowHelp(false);
  bare.SetShowStatusBar(false);
  // With help and status bar hidden, no filter text is drawn at all.
  EXPECT_EQ(plain(bare).find("filtre"), std::string::npos);
}

// A full help wider than the list goes on in a second band of columns, below the first.
TEST(List, TheFullHelpFitsItsWidth) {
  List list;
  list.SetItems(entries(kDomains));
  list.SetSize(60, 40);
  list.SetAdditionalHelpKeys([] { return std::vector{enterKey, refreshKey, quitKey}; });
  // Nine rows: six for the first band of columns, then three for a second band holding ? and the
  // extra bindings.
  press(list, {"?"});
  const std::vector<std::string> all = lines(list);
  const std::vector<std::string> help(all.end() - 9, all.end());
  for (const std::string& row : help) EXPECT_LE(core::DisplayWidth(row), 60u) << row;
  EXPECT_TRUE(help[0].starts_with("↑/k")) << help[0];
  // Columns pad their keys to one width, hence the spaces after ? and q.
  EXPECT_TRUE(help[6].starts_with("?   moins de touches")) << help[6];
  EXPECT_NE(help[6].find("entrée sélectionner"), std::string::npos) << help[6];
  EXPECT_NE(help[8].find("q      quitter"), std::string::npos) << help[8];
}

TEST(FuzzyRank, KeepsSubsequenceMatchesBestFirst) {
  const std::vector<std::string> texts = {"rapid.io", "a-p-i.fr", "API.example.fr", "shop.fr",
                                          "xapi.fr"};
  // Only the four texts holding a, p and i in order are kept, API.example.fr first, so case is
  // ignored; shop.fr is dropped.
  EXPECT_EQ(FuzzyRank("api", texts), (std::vector<std::size_t>{2, 0, 4, 1}));
  // An empty query keeps every text, in its order.
  EXPECT_EQ(FuzzyRank("", texts), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(FuzzyRank("zz", texts).empty());
  // The letters must come in order: ipa is not found in api.
  EXPECT_FALSE(FuzzyScore("ipa", "api").has_value());
  // Accented letters match as well.
  EXPECT_TRUE(FuzzyScore("été", "xÉtéété").has_value());
}

}  // namespace
}  // namespace brenvik::term
