/*
 * Turns each view string into terminal output that rewrites only the lines that differ from the
 * last frame. frameOf cuts the view into lines fitted to the size and takes out the cursor mark.
 * drawLines compares those lines with lines_ and writes the changes, starting and ending on the
 * frame's first line; Draw then places or hides the cursor. cursor_ records where the terminal
 * cursor was left, so the next Draw or Leave climbs back to the top first.
 */
#include "term/renderer.h"

#include "core/text.h"
#include "term/screen_codes.h"
#include "term/truncate.h"

namespace brenvik::term {

namespace {

struct Frame {
  std::vector<std::string> lines;
  std::optional<Renderer::Cell> cursor;
};

// The line without its cursor mark; where the mark stood, in columns.
std::optional<std::size_t> takeCursor(std::string& line) {
  // Only the first mark in a line is removed.
  const std::size_t at = line.find(kCursorMark);
  if (at == std::string::npos) return std::nullopt;
  line.erase(at, kCursorMark.size());
  return core::DisplayWidth(std::string_view(line).substr(0, at));
}

Frame frameOf(std::string_view view, WindowSizeMsg size) {
  Frame frame;
  // A trailing newline adds no empty line. An empty view gives a frame with no lines, which clears
  // what was drawn.
  if (view.ends_with('\n')) view.remove_suffix(1);
  if (view.empty()) return frame;
  for (std::size_t start = 0;;) {
    const std::size_t end = view.find('\n', start);
    std::string_view line = view.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string kept = size.width > 0 ? Truncate(line, static_cast<std::size_t>(size.width), "…")
                                      : std::string(line);
    // Only the first line with a mark places the cursor, and its column is measured after
    // truncation.
    if (auto column = takeCursor(kept); column && !frame.cursor) {
      frame.cursor = Renderer::Cell{frame.lines.size(), *column};
    }
    frame.lines.push_back(std::move(kept));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto height = static_cast<std::size_t>(size.height);
  // When there are too many lines for the screen, the top ones go. With 30 lines at a height of
  // 24, cut is 6: a cursor on row 10 moves to row 4, and one on row 3 is dropped.
  if (height > 0 && frame.lines.size() > height) {
    const std::size_t cut = frame.lines.size() - height;
    frame.lines.erase(frame.lines.begin(), frame.lines.begin() + static_cast<std::ptrdiff_t>(cut));
    if (frame.cursor && frame.cursor->row < cut) frame.cursor.reset();
    if (frame.cursor) frame.cursor->row -= cut;
  }
  return frame;
}

std::string moves(std::size_t count, char direction) {
  // A count of 0 writes nothing, because terminals take a zero count as 1.
  return count == 0 ? "" : "\x1b[" + std::to_string(count) + direction;
}

}  // namespace

void Renderer::SetSize(WindowSizeMsg size) {
  size_ = size;
  // After a resize the screen may no longer match lines_, so the next Draw clears the screen and
  // writes every line.
  repaint_ = true;
}

std::string Renderer::Draw(std::string_view view) {
  Frame next = frameOf(view, size_);
  const std::string lines = drawLines(next.lines);
  // There is nothing to write or move; the terminal cursor is already where the last Draw left it.
  if (lines.empty() && next.cursor == cursor_) return "";
  // backToTop climbs from the last frame's cursor row to the top line, where drawLines both starts
  // and ends.
  std::string out = backToTop() + lines;
  if (!altScreen_) out += screen_codes::kSaveCursor;
  if (next.cursor) {
    out += moves(next.cursor->row, 'B') + moves(next.cursor->column, 'C');
    out += screen_codes::kShowCursor;
  } else if (cursor_) {
    // With no mark now, the cursor is hidden and left at the top, which is what backToTop expects
    // when cursor_ is empty.
    out += screen_codes::kHideCursor;
  }
  cursor_ = next.cursor;
  return out;
}

// From the frame's first line, and back there.
std::string Renderer::drawLines(const std::vector<std::string>& next) {
  std::string out;
  if (repaint_) {
    // On the alternate screen, moves home and clears the whole screen; inline, clears from the
    // frame's top to the end of the screen. lines_ is emptied so that every line counts as
    // changed.
    out += altScreen_ ? "\x1b[H\x1b[2J" : "\r\x1b[J";
    lines_.clear();
    repaint_ = false;
  }
  std::size_t row = 0;
  // "\r\n" moves down through the frame and, past its end, scrolls the screen when needed.
  auto moveTo = [&](std::size_t target) {
    for (; row < target; ++row) out += "\r\n";
  };
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < lines_.size() && lines_[i] == next[i]) continue;
    moveTo(i);
    out += "\r\x1b[K";
    out += next[i];
  }
  // When the frame is shorter, clears from its first unused row to the end of the screen.
  if (next.size() < lines_.size()) {
    moveTo(next.size());
    out += "\r\x1b[J";
  }
  // row is how far down the writing went. Climbing it back and writing '\r' returns to column 0 of
  // the top line.
  out += moves(row, 'A');
  if (!out.empty()) out += '\r';
  lines_ = next;
  return out;
}

std::string Renderer::backToTop() const {
  if (!cursor_) return "";
  return moves(cursor_->row, 'A') + "\r";
}

std::string Renderer::Leave() const {
  std::string out;
  if (altScreen_) return out;
  out += backToTop();
  // One line break per frame line puts the next output below the last view; with no lines, the
  // next output starts where the program began.
  for (std::size_t i = 0; i < lines_.size(); ++i) out += "\r\n";
  return out;
}

}  // namespace brenvik::term
