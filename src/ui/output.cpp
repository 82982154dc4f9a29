#include "ui/output.h"

#include <cstdio>
#include <string>

#include "core/text.h"
#include "term/style.h"

namespace brenvik::ui {

namespace {

using term::Style;

const Style kSuccess = Style().Foreground("10").Bold();
const Style kError = Style().Foreground("9").Bold();
const Style kWarning = Style().Foreground("11");
const Style kInfo = Style().Foreground("12");
const Style kBold = Style().Bold();
const Style kDim = Style().Faint();
const Style kAccent = Style().Foreground("99");

void writeLine(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Messages carry outside text (names, domains, error bodies, remote output): it is made
// printable before our own styling goes around it. Errors and warnings may quote what a server
// printed and keep its lines; every other line is one line, whatever a value holds, so that no
// outside value can print a line that looks like ours.
void print(const Style& style, std::string_view prefix, std::string_view message,
           core::LineFeeds lineFeeds = core::LineFeeds::Replace) {
  writeLine(stdout, style.Render(std::string(prefix) + core::Printable(message, lineFeeds)));
}

Style titleStyle() { return Style().Bold().Foreground("99").BorderForeground("237"); }

}  // namespace

void Success(std::string_view message) { print(kSuccess, "✔ ", message); }

void Error(std::string_view message) {
  writeLine(stderr, kError.Render("✖ " + core::Printable(message, core::LineFeeds::Keep)));
}

void Warn(std::string_view message) { print(kWarning, "⚠ ", message, core::LineFeeds::Keep); }
void Info(std::string_view message) { print(kInfo, "ℹ ", message); }
void Step(std::string_view message) { print(kDim, "  → ", message); }
void Bold(std::string_view message) { print(kBold, "", message); }
void Link(std::string_view address) { print(kInfo.Underline(), "", address); }

void Divider() {
  std::string rule;
  for (int i = 0; i < 45; ++i) rule += "─";
  print(kDim, "", rule);
}

void Header(std::string_view title) {
  const Style style = titleStyle().Border(term::BorderKind::Normal,
                                          {.top = false, .right = false, .bottom = true, .left = false});
  writeLine(stdout, style.Render(core::Printable(title)));
}

void Banner(std::string_view title, std::string_view subtitle) {
  const Style box = titleStyle().Border(term::BorderKind::Rounded).Padding(0, 2, 0, 2);
  writeLine(stdout, box.Render(core::Printable(title)));
  if (!subtitle.empty())
    writeLine(stdout, kAccent.Faint().Render("  " + core::Printable(subtitle)));
  writeLine(stdout, "");
}

}  // namespace brenvik::ui
