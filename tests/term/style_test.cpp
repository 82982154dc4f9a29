/*
 * Tests colour-profile detection and Style rendering. DetectProfile is driven by a tty flag and an
 * environment lookup built from a map. Style tests render text under each profile and compare
 * exact escape output, which covers how 256-colour values are lowered to sixteen colours, plus
 * tab, line-ending, padding and border handling.
 */
#include "term/style.h"

#include <gtest/gtest.h>

#include <map>

namespace brenvik::term {
namespace {

// The map is copied into the lambda, so the lookup stays valid after the caller's map is gone; a
// missing name yields nullopt.
EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Per the table, an empty NO_COLOR is ignored, while a non-empty one wins even over
// CLICOLOR_FORCE. CLICOLOR=0 gives Ascii unless CLICOLOR_FORCE is "1", and without a tty only
// CLICOLOR_FORCE=1 brings colour back.
TEST(DetectProfile, FollowsTerminalAndColourVariables) {
  const struct {
    bool tty;
    std::map<std::string, std::string> env;
    ColorProfile want;
  } cases[] = {
      {true, {{"TERM", "xterm-256color"}}, ColorProfile::ANSI256},
      {true, {{"TERM", "xterm"}}, ColorProfile::ANSI},
      {true, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, ColorProfile::TrueColor},
      {true, {{"TERM", "dumb"}}, ColorProfile::Ascii},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, ColorProfile::Ascii},
      {true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, ColorProfile::ANSI},
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "0"}}, ColorProfile::Ascii},
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "0"}}, ColorProfile::Ascii},
      {true, {{"TERM", "xterm"}, {"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, ColorProfile::ANSI},
      {false, {{"TERM", "xterm-256color"}}, ColorProfile::Ascii},
      {false, {{"TERM", "xterm-256color"}, {"CLICOLOR_FORCE", "1"}}, ColorProfile::ANSI},
      {false, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "x"}}, ColorProfile::Ascii},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectProfile(c.tty, envOf(c.env)), c.want);
  }
}

TEST(Style, RendersAttributesAndLowersColours) {
  // Bold and colour share one sequence, attribute first: "1;92". Ascii drops every escape and
  // keeps the text.
  const Style success = Style().Foreground("10").Bold();
  EXPECT_EQ(success.Render("✔ ok", ColorProfile::ANSI256), "\x1b[1;92m✔ ok\x1b[0m");
  EXPECT_EQ(success.Render("✔ ok", ColorProfile::Ascii), "✔ ok");
  const Style violet = Style().Foreground("99");
  EXPECT_EQ(violet.Render("x", ColorProfile::ANSI256), "\x1b[38;5;99mx\x1b[0m");
  // Colour 99 keeps its index under ANSI256 but becomes 95 under ANSI.
  EXPECT_EQ(violet.Render("x", ColorProfile::ANSI), "\x1b[95mx\x1b[0m");
  EXPECT_EQ(Style().Faint().Render("x", ColorProfile::ANSI), "\x1b[2mx\x1b[0m");
  EXPECT_EQ(Style().Foreground("12").Underline().Render("u", ColorProfile::ANSI),
            "\x1b[4;94mu\x1b[0m");
}

TEST(Style, DarkGreyTextStaysVisibleWithSixteenColours) {
  // Black text would vanish on a dark terminal: dark greys become bright black (90).
  const struct {
    Style style;
    std::string want;
  } cases[] = {
      {Style().Foreground("237"), "\x1b[90mx\x1b[0m"},
      {Style().Foreground("232"), "\x1b[90mx\x1b[0m"},
      {Style().Foreground("245"), "\x1b[90mx\x1b[0m"},
      {Style().Foreground("252"), "\x1b[37mx\x1b[0m"},
      {Style().Foreground("16"), "\x1b[30mx\x1b[0m"},  // the palette's own black
      {Style().Foreground("0"), "\x1b[30mx\x1b[0m"},
      {Style().Background("237"), "\x1b[40mx\x1b[0m"},  // a background may be black
  };
  // Foregrounds 232, 237 and 245 all become 90, 252 becomes 37, and 0 and 16 become 30; background
  // 237 becomes 40.
  for (const auto& c : cases) EXPECT_EQ(c.style.Render("x", ColorProfile::ANSI), c.want);
  const Style rule = Style().Border(BorderKind::Normal, {false, false, true, false});
  // A border colour is lowered the same way as text, so 237 becomes 90.
  EXPECT_EQ(rule.BorderForeground("237").Render("ab", ColorProfile::ANSI), "ab\n\x1b[90m──\x1b[0m");
}

TEST(Style, RendersBackgroundAndReverse) {
  // Foreground and background join in one sequence. Under ANSI, background 4 gives 44, 12 gives
  // 104 and 62 gives 45.
  const Style title = Style().Foreground("230").Background("62");
  EXPECT_EQ(title.Render(" T ", ColorProfile::ANSI256), "\x1b[38;5;230;48;5;62m T \x1b[0m");
  EXPECT_EQ(Style().Background("4").Render("x", ColorProfile::ANSI), "\x1b[44mx\x1b[0m");
  EXPECT_EQ(Style().Background("12").Render("x", ColorProfile::ANSI), "\x1b[104mx\x1b[0m");
  EXPECT_EQ(Style().Background("62").Render("x", ColorProfile::ANSI), "\x1b[45mx\x1b[0m");
  EXPECT_EQ(Style().Reverse().Render("x", ColorProfile::ANSI), "\x1b[7mx\x1b[0m");
  EXPECT_EQ(title.Reverse().Render("x", ColorProfile::Ascii), "x");
}

TEST(Style, NormalisesTabsLineEndingsAndPadsLines) {
  const Style plain;
  // A tab becomes four spaces.
  EXPECT_EQ(plain.Render("a\tb", ColorProfile::Ascii), "a    b");
  // CRLF becomes LF, and every line is padded to the widest: "⚠ long line" is 11 columns, so
  // "short" gets 6 spaces.
  EXPECT_EQ(plain.Render("⚠ long line\r\nshort", ColorProfile::Ascii), "⚠ long line\nshort      ");
  // Each line is styled on its own; the padding space comes after the reset.
  EXPECT_EQ(Style().Bold().Render("ab\nc", ColorProfile::ANSI),
            "\x1b[1mab\x1b[0m\n\x1b[1mc\x1b[0m ");
}

TEST(Style, DrawsBordersAsWideAsTheText) {
  const Style header = Style().Border(BorderKind::Normal, {false, false, true, false});
  // "Déploiement" is 11 columns, so the bottom rule has 11 characters.
  EXPECT_EQ(header.Render("Déploiement", ColorProfile::Ascii), "Déploiement\n───────────");
  const Style banner = Style().Border(BorderKind::Rounded).Padding(0, 2, 0, 2);
  // "Hi" plus 2 columns of padding on each side gives 6 dashes between the corners.
  EXPECT_EQ(banner.Render("Hi", ColorProfile::Ascii), "╭──────╮\n│  Hi  │\n╰──────╯");
  const Style coloured = header.BorderForeground("237");
  EXPECT_EQ(coloured.Render("ab", ColorProfile::ANSI256), "ab\n\x1b[38;5;237m──\x1b[0m");
}

}  // namespace
}  // namespace brenvik::term
