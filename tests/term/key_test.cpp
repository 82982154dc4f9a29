/*
 * Tests DecodeKeys, which turns bytes read from a terminal into named KeyMsg values and keeps an
 * unfinished sequence pending unless asked to flush, along with exact KeyBinding matching and
 * IsPrintable.
 */
#include "term/key.h"

#include <gtest/gtest.h>

namespace brenvik::term {
namespace {

// Only the key names are compared; with flush left true, an unfinished sequence at the end gives
// no key.
std::vector<std::string> names(std::string bytes, bool flush = true) {
  std::vector<std::string> out;
  for (const KeyMsg& key : DecodeKeys(bytes, flush)) out.push_back(key.name);
  return out;
}

using Names = std::vector<std::string>;

TEST(DecodeKeys, NamesTheKeysTerminalsSend) {
  // Among the cases, a lone escape byte is esc, esc before a letter or backspace adds alt+, two
  // escapes are two esc keys, and the number after ; in a CSI sequence adds the modifier, 5 for
  // ctrl, 2 for shift and 3 for alt here.
  const struct {
    std::string bytes;
    Names want;
  } cases[] = {
      {"\r", {"enter"}},
      {"\x1b", {"esc"}},
      {"\x7f", {"backspace"}},
      {"\x08", {"backspace"}},
      {"\t", {"tab"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1bOA\x1bOD", {"up", "left"}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", {"home", "end", "home", "end", "home"}},
      {"\x1b[5~\x1b[6~\x1b[3~", {"pgup", "pgdown", "delete"}},
      {"\x03\x0a\x0b\x01", {"ctrl+c", "ctrl+j", "ctrl+k", "ctrl+a"}},
      {"\x1b[1;5A\x1b[1;2C\x1b[5;3~", {"ctrl+up", "shift+right", "alt+pgup"}},
      {"\x1bx\x1b\x7f", {"alt+x", "alt+backspace"}},
      {"\x1b\x1b", {"esc", "esc"}},
      {"aG/? q", {"a", "G", "/", "?", " ", "q"}},
      {"é€😀", {"é", "€", "😀"}},
      {"\x1b[99X"
       "a",
       {"a"}},  // an unknown sequence is dropped
      {"\xff"
       "b",
       {"b"}},  // so is an invalid byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(c.bytes), c.want) << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeKeys, KeepsAnIncompleteSequenceForTheNextRead) {
  for (std::string start : {"\x1b", "\x1b[", "\x1b[1;5", "\xc3", "\xf0\x9f\x98"}) {
    std::string pending = "a" + start;
    EXPECT_EQ(names(pending, false), Names{"a"});
    EXPECT_EQ(pending.size(), 1 + start.size());
  }
  // DecodeKeys takes decoded bytes out of pending and leaves a prefix in it; once the next read is
  // appended, the completed sequence yields one key and pending ends empty.
  std::string pending = "\x1b[";
  EXPECT_TRUE(DecodeKeys(pending, false).empty());
  pending += "A";
  ASSERT_EQ(DecodeKeys(pending, false).size(), 1u);
  EXPECT_TRUE(pending.empty());

  std::string cut = "\xc3";
  // With flush set, an unfinished character is dropped rather than kept or reported.
  EXPECT_TRUE(DecodeKeys(cut, true).empty());
  EXPECT_TRUE(cut.empty());
}

TEST(KeyBinding, MatchesExactNamesOnly) {
  const KeyBinding next{{"n", "right"}, "n", "page suivante"};
  EXPECT_TRUE(next.Matches({"right"}));
  EXPECT_TRUE(next.Matches({"n"}));
  EXPECT_FALSE(next.Matches({"l"}));
  // Matching is exact and case-sensitive: N is not n, and a modified key is not its bare one.
  EXPECT_FALSE(next.Matches({"N"}));
  EXPECT_FALSE(next.Matches({"ctrl+right"}));
  const KeyBinding quit{{"q", "ctrl+c"}, "q", "quitter"};
  EXPECT_TRUE(quit.Matches({"ctrl+c"}));
}

TEST(IsPrintable, OneVisibleCharacter) {
  EXPECT_TRUE(IsPrintable({"a"}));
  EXPECT_TRUE(IsPrintable({" "}));
  EXPECT_TRUE(IsPrintable({"é"}));
  EXPECT_FALSE(IsPrintable({"enter"}));
  EXPECT_FALSE(IsPrintable({"alt+a"}));
  EXPECT_FALSE(IsPrintable({""}));
}

}  // namespace
}  // namespace brenvik::term
