#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik::term {

// The text in lines of at most `width` terminal columns: broken at spaces, inside a word only
// when the word is longer than a line, and never inside a character (a grapheme cluster). The
// text's own line breaks and the indentation that starts a line are kept; the spaces at a break
// are dropped. Escape sequences take no room. A width of 0 leaves the text as it is.
std::string Wrap(std::string_view text, std::size_t width);

// The text with `first` in front of its first line and `rest` in front of each other line.
std::string Indent(std::string_view text, std::string_view first, std::string_view rest);

// Lines of the text: one more than its line breaks.
std::size_t LineCount(std::string_view text);

}  // namespace brenvik::term
