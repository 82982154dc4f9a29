#include "term/line_editor.h"

#include <vector>

#include "core/grapheme.h"
#include "core/text.h"
#include "term/renderer.h"
#include "term/style.h"
#include "term/truncate.h"

namespace brenvik::term {

namespace {

const Style kPlaceholder = Style().Foreground("240");

// A character of the text as drawn, with its width in columns.
struct Cell {
  std::string text;
  std::size_t width;
};

}  // namespace

void LineEditor::SetValue(std::string_view value) {
  text_ = value;
  cursor_ = text_.size();
}

std::size_t LineEditor::previousBoundary() const {
  std::size_t boundary = 0;
  for (std::size_t pos = 0; pos < cursor_; pos += core::GraphemeLength(text_, pos)) boundary = pos;
  return boundary;
}

std::size_t LineEditor::nextBoundary() const {
  return cursor_ < text_.size() ? cursor_ + core::GraphemeLength(text_, cursor_) : cursor_;
}

bool LineEditor::Update(const KeyMsg& key) {
  const std::string& name = key.name;
  if (IsPrintable(key)) {
    text_.insert(cursor_, name);
    // What was typed may have joined the character after it (a combining mark before it, say):
    // the cursor goes after the whole character.
    const std::size_t typed = cursor_ + name.size();
    while (cursor_ < typed) cursor_ = nextBoundary();
  } else if (name == "backspace") {
    const std::size_t start = previousBoundary();
    text_.erase(start, cursor_ - start);
    cursor_ = start;
  } else if (name == "delete") {
    text_.erase(cursor_, nextBoundary() - cursor_);
  } else if (name == "left") {
    cursor_ = previousBoundary();
  } else if (name == "right") {
    cursor_ = nextBoundary();
  } else if (name == "home" || name == "ctrl+a") {
    cursor_ = 0;
  } else if (name == "end" || name == "ctrl+e") {
    cursor_ = text_.size();
  } else if (name == "ctrl+u") {
    text_.erase(0, cursor_);
    cursor_ = 0;
  } else if (name == "ctrl+k") {
    text_.erase(cursor_);
  } else {
    return false;
  }
  return true;
}

std::string LineEditor::View(bool focused, std::size_t width, ColorProfile profile) const {
  const std::string cursor = focused ? std::string(kCursorMark) : "";
  if (text_.empty() && !placeholder_.empty()) {
    if (profile == ColorProfile::Ascii) return cursor;
    return cursor +
           kPlaceholder.Render(width > 0 ? Truncate(placeholder_, width) : placeholder_, profile);
  }
  std::vector<Cell> cells;
  std::size_t anchor = 0;  // the cell of the cursor
  for (std::size_t pos = 0; pos < text_.size();) {
    if (pos == cursor_) anchor = cells.size();
    const std::string_view character =
        std::string_view(text_).substr(pos, core::GraphemeLength(text_, pos));
    cells.push_back(masked_ ? Cell{"*", 1}
                            : Cell{std::string(character), core::DisplayWidth(character)});
    pos += character.size();
  }
  // The cursor at the end takes a column of its own.
  if (cursor_ == text_.size()) {
    anchor = cells.size();
    cells.push_back({"", 1});
  }
  std::size_t first = 0;
  std::size_t last = cells.size();
  if (width > 0) {
    // Scroll just far enough for the cursor's cell to show, then fill the room after it.
    std::size_t used = 0;
    for (std::size_t i = 0; i <= anchor; ++i) used += cells[i].width;
    while (used > width && first < anchor) used -= cells[first++].width;
    for (last = anchor + 1; last < cells.size() && used + cells[last].width <= width; ++last) {
      used += cells[last].width;
    }
  }
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i == anchor) out += cursor;
    out += cells[i].text;
  }
  return out;
}

}  // namespace brenvik::term
