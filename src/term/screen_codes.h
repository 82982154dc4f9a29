#pragma once

#include <string_view>

// The escape sequences with which the program takes the terminal and gives it back; Windows'
// console understands them too once its virtual-terminal output is on.
namespace brenvik::term::screen_codes {

inline constexpr std::string_view kEnterAltScreen = "\x1b[?1049h\x1b[H\x1b[2J";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
// Back to the main screen (its content comes back) and the cursor shown again.
inline constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l\x1b[?25h";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// An inline program keeps its first line as the saved cursor position (the cursor itself may be
// in a field further down): a dying one goes back there and erases what it drew.
inline constexpr std::string_view kSaveCursor = "\0337";
inline constexpr std::string_view kEraseInline = "\0338\r\x1b[J\x1b[?25h";

}  // namespace brenvik::term::screen_codes
