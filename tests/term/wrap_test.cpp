/*
 * Checks the terminal text helpers against table-driven expectations: Wrap breaks text into lines
 * no wider than a cell width, and Indent and LineCount handle prefixes and line counts. Each Wrap
 * case is compared whole and named on failure.
 */
#include "term/wrap.h"

#include <gtest/gtest.h>

namespace brenvik::term {
namespace {

TEST(Wrap, BreaksAtSpacesWithinTheWidth) {
  const struct {
    std::string name;
    std::string text;
    // Width counts terminal cells: in the wide-characters case each ideograph takes two cells, so
    // a width of 5 holds two (4 cells) and a third would need 6.
    std::size_t width;
    std::string want;
  } cases[] = {
      {"fits", "le remplacer ?", 20, "le remplacer ?"},
      {"at spaces", "le remplacer par app.fr ?", 12, "le remplacer\npar app.fr ?"},
      {"spaces at a break dropped", "un   deux", 4, "un\ndeux"},
      {"spaces inside a line kept", "un   deux", 9, "un   deux"},
      {"indentation kept", "  → étape suivante", 10, "  → étape\nsuivante"},
      {"own line breaks kept", "Erreur : x\n\n(r pour réessayer)", 12,
       "Erreur : x\n\n(r pour\nréessayer)"},
      {"a word longer than a line", "Get \"http://127.0.0.1:8080/cli\"", 10,
       "Get\n\"http://12\n7.0.0.1:80\n80/cli\""},
      {"wide characters", "日本語の文章", 5, "日本\n語の\n文章"},
      {"characters never split", "ab👨‍👩‍👧e\u0301f", 3,
       "ab\n👨‍👩‍👧e\u0301\nf"},
      {"escape sequences take no room", "\x1b[1mgras\x1b[0m fin", 8, "\x1b[1mgras\x1b[0m fin"},
      {"no width", "rien ne change", 0, "rien ne change"},
      {"empty", "", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.name;
}

TEST(Indent, PrefixesTheFirstLineAndTheOthers) {
  EXPECT_EQ(Indent("un\ndeux\ntrois", "> ", "  "), "> un\n  deux\n  trois");
  // An empty text is still one line, so Indent writes the first-line prefix alone and LineCount
  // reports 1.
  EXPECT_EQ(Indent("", "┃ ", "┃ "), "┃ ");
  EXPECT_EQ(LineCount("un\ndeux"), 2u);
  EXPECT_EQ(LineCount(""), 1u);
}

}  // namespace
}  // namespace brenvik::term
