#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/msg.h"

namespace brenvik::term {

// Put in a view where the terminal's own cursor is to show (in a text being typed): the renderer
// takes it out of the line and moves the cursor there. An escape sequence, so that it takes no
// room wherever a view is measured or cut. Without it the cursor stays hidden.
inline constexpr std::string_view kCursorMark = "\x1b]cursor\a";

// Turns successive views into the bytes that update the terminal: only the lines that changed
// are rewritten. Lines are cut to the terminal's width (ending with "…") and a view taller than
// the terminal keeps its last lines. Between two frames the cursor rests at the start of the
// frame's first line, or where the view put kCursorMark; an inline frame's first line is also
// the terminal's saved cursor position, from which a dying program erases it. An empty view
// erases everything drawn and leaves the cursor where drawing began.
class Renderer {
 public:
  explicit Renderer(bool altScreen) : altScreen_(altScreen) {}

  // The next Draw repaints the whole frame, as a resize may have reflowed the old one.
  void SetSize(WindowSizeMsg size);
  std::string Draw(std::string_view view);
  // After the last Draw: moves the cursor below what stays on screen.
  std::string Leave() const;

  // A cell of the frame: its line and its column.
  struct Cell {
    std::size_t row;
    std::size_t column;
    bool operator==(const Cell&) const = default;
  };

 private:
  std::string drawLines(const std::vector<std::string>& next);
  std::string backToTop() const;

  bool altScreen_;
  WindowSizeMsg size_;
  std::vector<std::string> lines_;
  std::optional<Cell> cursor_;
  bool repaint_ = true;
};

}  // namespace brenvik::term
