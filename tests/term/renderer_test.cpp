#include "term/renderer.h"

#include <gtest/gtest.h>

#include "term/truncate.h"

namespace brenvik::term {
namespace {

TEST(Truncate, CutsByColumnsAndKeepsStyles) {
  EXPECT_EQ(Truncate("services", 20, "…"), "services");
  EXPECT_EQ(Truncate("services", 5, "…"), "serv…");
  EXPECT_EQ(Truncate("日本語", 5, "…"), "日本…");
  // A family of three takes two columns; a flag is never cut in half.
  EXPECT_EQ(Truncate("ab👨‍👩‍👧cd", 5, "…"), "ab👨‍👩‍👧…");
  EXPECT_EQ(Truncate("abc🇫🇷", 4, "…"), "abc…");
  EXPECT_EQ(Truncate("abc", 0, "…"), "");
  EXPECT_EQ(Truncate("\x1b[1mbold text\x1b[0m", 4), "\x1b[1mbold\x1b[0m");
}

// A renderer drawing inline on an 80×24 terminal.
Renderer inlineRenderer() {
  Renderer r(false);
  r.SetSize({80, 24});
  return r;
}

TEST(Renderer, RewritesOnlyTheLinesThatChanged) {
  Renderer r = inlineRenderer();
  const std::string first = r.Draw("title\nline one\nline two\nfooter");
  EXPECT_NE(first.find("line one"), std::string::npos);
  EXPECT_TRUE(first.ends_with("\x1b[3A\r\0337")) << testing::PrintToString(first);

  const std::string second = r.Draw("title\nline ONE\nline two\nfooter");
  EXPECT_EQ(second, "\r\n\r\x1b[Kline ONE\x1b[1A\r\0337");
  EXPECT_EQ(r.Draw("title\nline ONE\nline two\nfooter"), "");
}

TEST(Renderer, ErasesLinesThatAreGoneAndGrowsDownwards) {
  Renderer r = inlineRenderer();
  r.Draw("a\nb\nc");
  EXPECT_EQ(r.Draw("a"), "\r\n\r\x1b[J\x1b[1A\r\0337");
  EXPECT_EQ(r.Draw("a\nb"), "\r\n\r\x1b[Kb\x1b[1A\r\0337");
  // An empty view erases everything and leaves the cursor where drawing began.
  EXPECT_EQ(r.Draw(""), "\r\x1b[J\r\0337");
  EXPECT_EQ(r.Leave(), "");
}

TEST(Renderer, FitsTheFrameToTheTerminal) {
  Renderer r(true);
  r.SetSize({4, 2});
  const std::string out = r.Draw("123456\nb\nc");
  EXPECT_EQ(out, "\x1b[H\x1b[2J\r\x1b[Kb\r\n\r\x1b[Kc\x1b[1A\r");
  // A resize repaints everything.
  r.SetSize({4, 2});
  EXPECT_EQ(r.Draw("b\nc"), out);
}

// The terminal's cursor goes where the view marks it, is hidden again when a view has no mark,
// and goes back to the frame's top before the next frame is drawn.
TEST(Renderer, PutsTheTerminalsCursorAtTheMark) {
  Renderer r = inlineRenderer();
  const std::string mark(kCursorMark);
  EXPECT_EQ(r.Draw("Nom\n> é" + mark + "t"),
            "\r\x1b[J\r\x1b[KNom\r\n\r\x1b[K> ét\x1b[1A\r\0337\x1b[1B\x1b[3C\x1b[?25h");
  // Only the cursor moved: back to the top, then to its new place.
  EXPECT_EQ(r.Draw("Nom\n> ét" + mark), "\x1b[1A\r\0337\x1b[1B\x1b[4C\x1b[?25h");
  EXPECT_EQ(r.Draw("Nom\n> ét"), "\x1b[1A\r\0337\x1b[?25l");
  EXPECT_EQ(r.Draw(mark + "Nom"), "\r\n\r\x1b[J\x1b[1A\r\0337\x1b[?25h");
  EXPECT_EQ(r.Leave(), "\r\r\n");

  Renderer narrow(true);
  narrow.SetSize({6, 1});  // cut away with its line, the mark shows no cursor
  EXPECT_EQ(narrow.Draw("a\nlong line" + mark), "\x1b[H\x1b[2J\r\x1b[Klong …\r");
}

TEST(Renderer, LeavesTheCursorBelowAKeptInlineFrame) {
  Renderer r = inlineRenderer();
  r.Draw("done\nbye\n");
  EXPECT_EQ(r.Leave(), "\r\n\r\n");
  Renderer alt(true);
  alt.Draw("x");
  EXPECT_EQ(alt.Leave(), "");
}

}  // namespace
}  // namespace brenvik::term
