/*
 * Tests ShellQuote against fixed strings, and also by having a real /bin/sh parse quoted text,
 * including 150 seeded random texts. RemoteJoin and remoteSibling are checked against expected
 * paths.
 */
#include "deploy/shell.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace brenvik::deploy {
namespace {

// A quote inside the text closes the quoted run, adds an escaped quote, then reopens it, so it's
// becomes 'it'\''s'.
TEST(ShellQuote, WrapsInSingleQuotesAndEscapesOnlyQuotes) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote("'"), "''\\'''");
  EXPECT_EQ(ShellQuote("a b $HOME `id` ; && * \\ \"x\""), "'a b $HOME `id` ; && * \\ \"x\"'");
}

// What /bin/sh makes of `word`: the number of words and the first one.
std::string shellSees(const std::string& word) {
  // Through set --, the quoted word becomes the positional parameters, so a correct quote gives 1:
  // followed by the exact text; an unquoted a b would give 2:a.
  const auto result =
      testing::RunProgram("/bin/sh", {"-c", "set -- " + word + "; printf '%s:%s' \"$#\" \"$1\""});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

TEST(ShellQuote, RoundTripsArbitraryBytesThroughARealShell) {
  std::vector<std::string> texts = {
      "",  "'",         "''",           "\n",         "$(touch pwned)", "`id`",
      "*", "a'b\"c\\d", "\x80\xff\xfe", "-n",         "$'\\n'",         " leading",
      "~", "#comment",  "!!",           "trailing\\", "\t\r\n\v\f",     "${IFS}x",
  };
  // Biased towards what the shell treats specially, plus any byte but NUL (argv cannot hold it).
  const std::string special = "'\"\\`$*?[]{}()<>|&;~#! \t\n\r=%^";
  // The fixed seed yields the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> length(1, 40), coin(0, 2), anyByte(1, 255);
  std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
  for (int i = 0; i < 150; ++i) {
    std::string text;
    for (int n = length(rng); n > 0; --n) {
      // With coin over 0 to 2, about a third of the characters are any byte from 1 to 255, and the
      // rest come from the special set.
      text += coin(rng) == 0 ? static_cast<char>(anyByte(rng)) : special[pick(rng)];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(shellSees(ShellQuote(text)), "1:" + text) << ::testing::PrintToString(text);
  }
}

// Empty parts and parts made only of slashes are dropped, and the slashes at each join collapse to
// one; slashes inside a part, as in a//b, are kept.
TEST(RemoteJoin, JoinsWithSingleSeparators) {
  EXPECT_EQ(RemoteJoin({"/home/u/app/", "/public/build/"}), "/home/u/app/public/build");
  EXPECT_EQ(RemoteJoin({"/home/u/app", "", "//", "public/build"}), "/home/u/app/public/build");
  EXPECT_EQ(RemoteJoin({"/home/u/app//", "a//b/"}), "/home/u/app/a//b");
  EXPECT_EQ(RemoteJoin({"//srv", "x"}), "//srv/x");
  EXPECT_EQ(RemoteJoin({"///", "/public/build"}), "public/build");
  EXPECT_EQ(RemoteJoin({"", "", "x"}), "x");
  EXPECT_EQ(RemoteJoin({"/home/u/app"}), "/home/u/app");
  EXPECT_EQ(RemoteJoin({}), "");
}

// Trailing slashes are trimmed before the suffix is appended, so the result is a sibling name and
// never an entry inside the directory.
TEST(RemoteSibling, AppendsToThePathNeverInsideIt) {
  EXPECT_EQ(remoteSibling("/home/u/public_html", ".bv-deploy-tmp"),
            "/home/u/public_html.bv-deploy-tmp");
  EXPECT_EQ(remoteSibling("/home/u/public_html//", ".bv-deploy-tmp"),
            "/home/u/public_html.bv-deploy-tmp");
  EXPECT_EQ(remoteSibling("/home/u/app", ".bv-setup-backup"), "/home/u/app.bv-setup-backup");
}

}  // namespace
}  // namespace brenvik::deploy
