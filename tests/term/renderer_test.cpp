#include "term/renderer.h"

#include <gtest/gtest.h>

#include "term/truncate.h"

namespace brenvik::term {
namespace {

TEST(Truncate, CutsByColumnsAndKeepsStyles) {
  EXPECT_EQ(Truncate("services", 20, "…"), "services");
  EXPECT_EQ(Truncate("services", 5, "…"), "serv…");
  EXPECT_EQ(Truncate("日本語", 5, "…"), "日本…");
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
  EXPECT_TRUE(first.ends_with("\x1b[3A\r")) << testing::PrintToString(first);

  const std::string second = r.Draw("title\nline ONE\nline two\nfooter");
  EXPECT_EQ(second, "\r\n\r\x1b[Kline ONE\x1b[1A\r");
  EXPECT_EQ(r.Draw("title\nline ONE\nline two\nfooter"), "");
}

TEST(Renderer, ErasesLinesThatAreGoneAndGrowsDownwards) {
  Renderer r = inlineRenderer();
  r.Draw("a\nb\nc");
  EXPECT_EQ(r.Draw("a"), "\r\n\r\x1b[J\x1b[1A\r");
  EXPECT_EQ(r.Draw("a\nb"), "\r\n\r\x1b[Kb\x1b[1A\r");
  // An empty view erases everything and leaves the cursor where drawing began.
  EXPECT_EQ(r.Draw(""), "\r\x1b[J\r");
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
