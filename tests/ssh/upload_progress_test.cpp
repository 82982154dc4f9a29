// The upload's progress line: its text, and how it is drawn on a terminal.

#include "ssh/upload_progress.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support/temp_dir.h"
#include "upload_terminal.h"

namespace brenvik::ssh {
namespace {

// Sizes use 1000-based units with a decimal comma, e.g. 1500 → "1,5 ko" and 2 500 000 000 → "2,5
// Go". The rate is bytes over seconds: 12 345 678 / 2 → "6,2 Mo/s". No rate is shown at 0 s or at
// 0.2 s. "fichier" stays singular for 0 and 1. An optional label comes first.
TEST(ProgressTextTest, BytesOfTheTotalFilesAndRate) {
  const struct {
    ProgressFigures figures;
    std::string text;
  } cases[] = {
      {{{0, 0}, std::nullopt, 0}, "    0 o · 0 fichier"},
      {{{1500, 1}, ArchiveTotals{40'000'000, 2000}, 0.2},
       "    1,5 ko / 40,0 Mo · 1 / 2000 fichiers"},
      {{{12'345'678, 812}, ArchiveTotals{40'000'000, 2000}, 2},
       "    12,3 Mo / 40,0 Mo · 812 / 2000 fichiers · 6,2 Mo/s"},
      {{{999, 1}, ArchiveTotals{999, 1}, 1}, "    999 o / 999 o · 1 / 1 fichier · 999 o/s"},
      {{{2'500'000'000, 3}, std::nullopt, 10}, "    2,5 Go · 3 fichiers · 250,0 Mo/s"},
      {{{1500, 1}, ArchiveTotals{3000, 3}, 0, "3 fichiers modifiés, 2 supprimés"},
       "    3 fichiers modifiés, 2 supprimés · 1,5 ko / 3,0 ko · 1 / 3 fichiers"},
  };
  for (const auto& c : cases) EXPECT_EQ(progressText(c.figures), c.text);
}

// Only 1500 bytes in two files count toward the totals; the 9000-byte .git file is excluded.
class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(root / "a.txt", std::string(1000, 'a'));
    testing::WriteFile(root / "b" / "c.txt", std::string(500, 'c'));
    testing::WriteFile(root / ".git" / "HEAD", std::string(9000, 'g'));  // never uploaded
  }
  testing::TempDir root;
  UploadFilter filter;
  ArchiveCounters counters;
};

// ProgressLine works out the totals from the root and the filter, then redraws from the shared
// counters, which the test bumps directly. When it is destroyed, it erases the line with
// "\r\x1b[K".
TEST_F(ProgressLineTest, RedrawnInPlaceFromTheCountersThenErased) {
  TerminalCapture terminal;
  {
    ProgressLine line(terminal.Fd(), {root.path().string(), filter}, counters);
    ASSERT_TRUE(terminal.WaitFor("\r    0 o / 1,5 ko · 0 / 2 fichiers")) << terminal.Output();
    counters.bytes = 1000;
    counters.files = 1;
    ASSERT_TRUE(terminal.WaitFor("\r    1,0 ko / 1,5 ko · 1 / 2 fichiers")) << terminal.Output();
  }
  const std::string shown = terminal.OutputSoFar();
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << core::Quote(shown);
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, rewritten in place";
}

// On a 20-column terminal, each segment drawn after a carriage return must stay under 20 columns.
TEST_F(ProgressLineTest, NeverWiderThanTheTerminal) {
  TerminalCapture terminal(20);
  { ProgressLine line(terminal.Fd(), {root.path().string(), filter}, counters); }
  const std::string shown = terminal.OutputSoFar();
  std::size_t lines = 0;
  // Splits the output at each '\r'; every segment up to the next '\r' (or the end) is one drawing.
  for (std::size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
    const std::size_t end = shown.find('\r', at + 1);
    const std::string drawn = shown.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    EXPECT_LT(core::DisplayWidth(drawn), 20u) << core::Quote(drawn);
    ++lines;
  }
  EXPECT_GE(lines, 2u) << "drawn at least once, then erased";
}

}  // namespace
}  // namespace brenvik::ssh
