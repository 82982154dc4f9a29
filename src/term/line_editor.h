#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/color_profile.h"
#include "term/key.h"

namespace brenvik::term {

// One line of editable text with a cursor: the input of a text field and of the list's filter.
// The cursor moves, and erases, a user-perceived character (grapheme cluster) at a time, so that
// an accented letter or a family emoji goes whole.
class LineEditor {
 public:
  const std::string& Value() const { return text_; }
  // Replaces the text and puts the cursor at its end.
  void SetValue(std::string_view value);
  void SetPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
  // Each character is drawn as "*"; the value itself is unchanged.
  void SetMasked(bool masked) { masked_ = masked; }

  // Printable characters are inserted; backspace, delete, left, right, home/ctrl+a,
  // end/ctrl+e, ctrl+u (erase to the start) and ctrl+k (erase to the end) edit. Returns false
  // for any other key, which the editor leaves alone.
  bool Update(const KeyMsg& key);

  // The text as drawn, at most `width` columns (0: no limit) around the cursor, which a focused
  // editor marks with kCursorMark for the terminal's own cursor. While the text is empty the
  // placeholder shows in grey, and not at all without colours, where it would read as typed text.
  std::string View(bool focused, std::size_t width = 0,
                   ColorProfile profile = StdoutProfile()) const;

 private:
  std::size_t previousBoundary() const;
  std::size_t nextBoundary() const;

  std::string text_;
  std::size_t cursor_ = 0;  // in bytes, at a character's start or at the end
  std::string placeholder_;
  bool masked_ = false;
};

}  // namespace brenvik::term
