#include "core/text.h"

#include <gtest/gtest.h>

namespace brenvik::core {
namespace {

TEST(Quote, EscapesLikeGoPercentQ) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"deploy", R"("deploy")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\tb\nc\r\a\b\f\v", R"("a\tb\nc\r\a\b\f\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"héllo — ✔", "\"héllo — ✔\""},
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"},
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"🚀", "\"🚀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(DisplayWidth, CountsColumnsNotBytes) {
  EXPECT_EQ(DisplayWidth(""), 0u);
  EXPECT_EQ(DisplayWidth("Compte Brenvik"), 14u);
  EXPECT_EQ(DisplayWidth("Déploiement → a.fr"), 18u);
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1u);  // combining accent
  EXPECT_EQ(DisplayWidth("日本"), 4u);
  EXPECT_EQ(DisplayWidth("\x1b[1;92m✔ ok\x1b[0m"), 4u);
  EXPECT_EQ(DisplayWidth("\xff"), 1u);
}

TEST(TrimSpace, TrimsUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \t1.0.0\r\n", "1.0.0"},
      {" \n ", ""},
      {"a b", "a b"},
      {"\v\f\u0085x\u0085", "x"},
      {"\u00a0token\u00a0", "token"},
      {"\u3000", ""},
      {"\u2003refusé\u2003", "refusé"},
      {"\u1680\u2000\u200a\u2028\u2029\u202f\u205fz", "z"},
      {"a\u00a0b", "a\u00a0b"},
      // Not white space: zero width space, byte order mark, invalid bytes.
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {" \xa0 ", "\xa0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimSpace(in), want) << Quote(in);
}

TEST(ShellQuote, MakesOneWordOfAnyText) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote("a b $HOME `id`; rm -rf / & \\ \""), "'a b $HOME `id`; rm -rf / & \\ \"'");
}

TEST(CleanPath, WritesEachPathTheShortestWay) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/home/u/.", "/home/u"},
      {"/home/u/public_html/..", "/home/u"},
      {"/home/u/./apps//shop/", "/home/u/apps/shop"},
      {"/home/u/a/../../v/./x/..", "/home/v"},
      {"/..", "/"},
      {"/../home", "/home"},
      {".", "."},
      {"./", "."},
      {"public_html/..", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"a/../../b", "../b"},
      {"~/public_html", "~/public_html"},
      {"~/..", "."},
      {"/home/u/..bv", "/home/u/..bv"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(Printable, OutsideTextCannotDriveTheTerminal) {
  const struct {
    std::string in;
    std::string oneLine;    // LineFeeds::Replace
    std::string multiLine;  // LineFeeds::Keep
  } cases[] = {
      // The clipboard, the window title, the screen: every escape sequence is shown, not run.
      {"\x1b]52;c;ZXZpbA==\a", "␛]52;c;ZXZpbA==␇", "␛]52;c;ZXZpbA==␇"},
      {"\x1b]0;pwned\x1b\\x", "␛]0;pwned␛\\x", "␛]0;pwned␛\\x"},
      {"a\x1b[2Jb", "a␛[2Jb", "a␛[2Jb"},
      // U+009B, the one-character CSI; DEL; NUL and backspace.
      {std::string("\xc2\x9b") + "31m", "�31m", "�31m"},
      {"x\x7fy", "x␡y", "x␡y"},
      {std::string("\0\b", 2), "␀␈", "␀␈"},
      // Tab stays; line feeds only where a value may span lines, CR LF as one.
      {"a\tb", "a\tb", "a\tb"},
      {"main\nfaux", "main␊faux", "main\nfaux"},
      {"l1\r\nl2\rx", "l1␍␊l2␍x", "l1\nl2␍x"},
      // Direction overrides, embeddings and isolates cannot reverse the rest of the line.
      {"rm -rf /srv/\u202Etxt.exe", "rm -rf /srv/<U+202E>txt.exe", "rm -rf /srv/<U+202E>txt.exe"},
      {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>",
       "<U+202A><U+202B><U+202C><U+202D>"},
      {"a\u2066b\u2067c\u2068d\u2069", "a<U+2066>b<U+2067>c<U+2068>d<U+2069>",
       "a<U+2066>b<U+2067>c<U+2068>d<U+2069>"},
      // The marks beside them only set the direction of neutral characters, and join text.
      {"\u200E\u200F\u200D", "\u200E\u200F\u200D", "\u200E\u200F\u200D"},
      // Printable text of any script passes unchanged.
      {"boutique-zoé.fr 🚀 日本", "boutique-zoé.fr 🚀 日本", "boutique-zoé.fr 🚀 日本"},
      {"e\xcc\x81 n\xcc\x83", "e\xcc\x81 n\xcc\x83", "e\xcc\x81 n\xcc\x83"},
      // A lone C1 byte, a truncated sequence: invalid UTF-8.
      {"a\x9b-b\xe2\x80", "a�-b��", "a�-b��"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.in), c.oneLine) << Quote(c.in);
    EXPECT_EQ(Printable(c.in, LineFeeds::Keep), c.multiLine) << Quote(c.in);
  }
}

TEST(RedactedURL, MasksTheWholeUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://x-access-token:ghp_abc@github.com/acme/shop.git",
       "https://xxxxx@github.com/acme/shop.git"},
      {"https://ghp_abc@github.com/acme/shop", "https://xxxxx@github.com/acme/shop"},
      {"http://user:p@ss@127.0.0.1:8080/api/v1", "http://xxxxx@127.0.0.1:8080/api/v1"},
      {"ssh://git@host:2222/repo.git", "ssh://xxxxx@host:2222/repo.git"},
      // No user information: an "@" after the host belongs to the path, query or fragment.
      {"https://api.brenvik.fr/api/v1", "https://api.brenvik.fr/api/v1"},
      {"https://host/a@b", "https://host/a@b"},
      {"https://host?to=a@b", "https://host?to=a@b"},
      {"https://host#a@b", "https://host#a@b"},
      // Not a "scheme://" URL: the scp-like form names an SSH login, never a secret.
      {"git@github.com:acme/shop.git", "git@github.com:acme/shop.git"},
      {"/srv/git/shop.git", "/srv/git/shop.git"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactedURL(in), want) << in;
}

TEST(DecodeRune, RejectsOverlongAndTruncatedSequences) {
  EXPECT_FALSE(DecodeRune("\xc0\x80", 0).valid);
  EXPECT_FALSE(DecodeRune("\xe2\x80", 0).valid);
  const Rune arrow = DecodeRune("→", 0);
  EXPECT_TRUE(arrow.valid);
  EXPECT_EQ(arrow.value, U'→');
  EXPECT_EQ(arrow.size, 3u);
}

}  // namespace
}  // namespace brenvik::core
