#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik::term {

// The text cut to at most `width` terminal columns, with `tail` ("…") standing for what was cut.
// Escape sequences are kept, and a cut text that holds any ends with a style reset.
std::string Truncate(std::string_view text, std::size_t width, std::string_view tail = "");

}  // namespace brenvik::term
