#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik::term {

// Bytes taken by what starts at `pos` and is never cut: an escape sequence, or a user-perceived
// character (core::GraphemeLength).
std::size_t PieceLength(std::string_view text, std::size_t pos);

// The text cut to at most `width` terminal columns, with `tail` ("…") standing for what was cut;
// a character is kept whole or left out. Escape sequences are kept, and a cut text that holds
// any ends with a style reset.
std::string Truncate(std::string_view text, std::size_t width, std::string_view tail = "");

}  // namespace brenvik::term
