#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/key.h"

namespace brenvik::term {

// One line of editable text with a cursor: the input of a text field and of the list's filter.
class LineEditor {
 public:
  std::string Value() const;
  // Replaces the text and puts the cursor at its end.
  void SetValue(std::string_view value);
  void SetPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
  // Each character is drawn as "*"; the value itself is unchanged.
  void SetMasked(bool masked) { masked_ = masked; }

  // Printable characters are inserted; backspace, delete, left, right, home/ctrl+a,
  // end/ctrl+e, ctrl+u (erase to the start) and ctrl+k (erase to the end) edit. Returns false
  // for any other key, which the editor leaves alone.
  bool Update(const KeyMsg& key);

  // The text as drawn: the placeholder in grey while the text is empty, a block cursor when
  // focused, and at most `width` columns (0: no limit) around the cursor.
  std::string View(bool focused, std::size_t width = 0) const;

 private:
  std::u32string runes_;
  std::size_t cursor_ = 0;
  std::string placeholder_;
  bool masked_ = false;
};

}  // namespace brenvik::term
