#include "term/line_editor.h"

#include <vector>

#include "core/text.h"
#include "term/style.h"

namespace brenvik::term {

namespace {

const Style kCursor = Style().Reverse();
const Style kPlaceholder = Style().Foreground("240");

std::u32string decode(std::string_view text) {
  std::u32string runes;
  for (std::size_t pos = 0; pos < text.size();) {
    const core::Rune rune = core::DecodeRune(text, pos);
    runes += rune.value;
    pos += rune.size;
  }
  return runes;
}

std::string encode(char32_t rune) {
  std::string out;
  core::AppendRune(out, rune);
  return out;
}

}  // namespace

std::string LineEditor::Value() const {
  std::string out;
  for (char32_t rune : runes_) core::AppendRune(out, rune);
  return out;
}

void LineEditor::SetValue(std::string_view value) {
  runes_ = decode(value);
  cursor_ = runes_.size();
}

bool LineEditor::Update(const KeyMsg& key) {
  const std::string& name = key.name;
  if (IsPrintable(key)) {
    runes_.insert(cursor_++, 1, core::DecodeRune(name, 0).value);
  } else if (name == "backspace") {
    if (cursor_ > 0) runes_.erase(--cursor_, 1);
  } else if (name == "delete") {
    if (cursor_ < runes_.size()) runes_.erase(cursor_, 1);
  } else if (name == "left") {
    if (cursor_ > 0) --cursor_;
  } else if (name == "right") {
    if (cursor_ < runes_.size()) ++cursor_;
  } else if (name == "home" || name == "ctrl+a") {
    cursor_ = 0;
  } else if (name == "end" || name == "ctrl+e") {
    cursor_ = runes_.size();
  } else if (name == "ctrl+u") {
    runes_.erase(0, cursor_);
    cursor_ = 0;
  } else if (name == "ctrl+k") {
    runes_.erase(cursor_);
  } else {
    return false;
  }
  return true;
}

std::string LineEditor::View(bool focused, std::size_t width) const {
  if (runes_.empty() && !placeholder_.empty()) {
    if (!focused) return kPlaceholder.Render(placeholder_);
    const std::size_t first = core::DecodeRune(placeholder_, 0).size;
    return kCursor.Render(placeholder_.substr(0, first)) +
           kPlaceholder.Render(std::string_view(placeholder_).substr(first));
  }
  std::vector<std::string> cells;
  std::vector<std::size_t> widths;
  for (char32_t rune : runes_) {
    cells.push_back(masked_ ? "*" : encode(rune));
    widths.push_back(masked_ ? 1 : static_cast<std::size_t>(core::RuneWidth(rune)));
  }
  if (focused && cursor_ == runes_.size()) {
    cells.push_back(" ");
    widths.push_back(1);
  }
  if (cells.empty()) return "";
  std::size_t first = 0;
  std::size_t last = cells.size();
  if (width > 0) {
    // Scroll just far enough for the cursor's cell to show, then fill the room after it.
    const std::size_t anchor = std::min(cursor_, cells.size() - 1);
    std::size_t used = 0;
    for (std::size_t i = 0; i <= anchor; ++i) used += widths[i];
    while (used > width && first < anchor) used -= widths[first++];
    for (last = anchor + 1; last < cells.size() && used + widths[last] <= width; ++last) {
      used += widths[last];
    }
  }
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    out += focused && i == cursor_ ? kCursor.Render(cells[i]) : cells[i];
  }
  return out;
}

}  // namespace brenvik::term
