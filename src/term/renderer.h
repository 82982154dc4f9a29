#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/msg.h"

namespace brenvik::term {

// Turns successive views into the bytes that update the terminal: only the lines that changed
// are rewritten. Lines are cut to the terminal's width and a view taller than the terminal
// keeps its last lines. Between two frames the cursor rests at the start of the frame's first
// line, so an empty view erases everything drawn and leaves the cursor where drawing began.
class Renderer {
 public:
  explicit Renderer(bool altScreen) : altScreen_(altScreen) {}

  // The next Draw repaints the whole frame, as a resize may have reflowed the old one.
  void SetSize(WindowSizeMsg size);
  std::string Draw(std::string_view view);
  // After the last Draw: moves the cursor below what stays on screen.
  std::string Leave() const;

 private:
  bool altScreen_;
  WindowSizeMsg size_;
  std::vector<std::string> lines_;
  bool repaint_ = true;
};

}  // namespace brenvik::term
