#include "core/grapheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text.h"

namespace brenvik::core {
namespace {

std::vector<std::string> clusters(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view cluster : Graphemes(text)) out.emplace_back(cluster);
  return out;
}

TEST(Graphemes, KeepsTogetherWhatReadsAsOneCharacter) {
  const struct {
    std::string name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"letters", "ab", {"a", "b"}},
      {"combining accents", "e\u0301\u0327x", {"e\u0301\u0327", "x"}},
      {"family of three", "👨‍👩‍👧!", {"👨‍👩‍👧", "!"}},
      {"skin tone", "👍🏽👍", {"👍🏽", "👍"}},
      {"variation selector", "❤️a", {"❤️", "a"}},
      {"flags pair up", "🇫🇷🇩🇪🇮", {"🇫🇷", "🇩🇪", "🇮"}},
      {"Hangul jamo", "\u1100\u1161\u11A8\u1100", {"\u1100\u1161\u11A8", "\u1100"}},
      {"Hangul syllable and trailing jamo",
       "\uAC00\u11A8\uAC01\u11A8",
       {"\uAC00\u11A8", "\uAC01\u11A8"}},
      {"CR LF", "a\r\nb", {"a", "\r\n", "b"}},
      {"a joiner after a letter joins nothing", "a\u200D👩", {"a\u200D", "👩"}},
      {"invalid bytes alone", "\xff\xcc\x81", {"\xff", "\xcc\x81"}},
      {"Devanagari spacing mark", "\u0915\u093F", {"\u0915\u093F"}},
  };
  for (const auto& c : cases) EXPECT_EQ(clusters(c.text), c.want) << c.name;
  EXPECT_TRUE(Graphemes("").empty());
}

// Unicode's own conformance cases: "÷ 0061 × 0308 ÷ 0062 ÷" is "a" with its diaeresis, then "b".
TEST(Graphemes, PassesUnicodesBreakTest) {
  std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!file) GTEST_SKIP() << "Debian's unicode-data is not installed";
  int cases = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string text;
    std::vector<std::string> want;
    for (std::string word; words >> word;) {
      if (word == "÷") {
        want.emplace_back();
      } else if (word != "×") {
        std::string rune;
        AppendRune(rune, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
        text += rune;
        want.back() += rune;
      }
    }
    if (text.empty()) continue;
    want.pop_back();  // the break at the end opens no cluster
    EXPECT_EQ(clusters(text), want) << line;
    ++cases;
  }
  EXPECT_GT(cases, 500);
}

}  // namespace
}  // namespace brenvik::core
