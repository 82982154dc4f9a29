#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik::core {

// One decoded UTF-8 character: its code point and its length in bytes. An invalid or truncated
// sequence decodes as U+FFFD of length 1, so that every byte is visited.
struct Rune {
  char32_t value;
  std::size_t size;
  bool valid;
};
Rune DecodeRune(std::string_view text, std::size_t pos);
void AppendRune(std::string& out, char32_t rune);

// Double-quoted text with backslash escapes for quotes, backslashes, non-printable characters
// and invalid UTF-8 bytes ("\x80"), the way Go's %q prints a string.
std::string Quote(std::string_view text);

// Terminal columns taken by the text: ANSI escape sequences take none, combining marks none,
// East Asian wide characters and emoji two; emoji joined by zero-width joiners take the cells of
// the first.
std::size_t DisplayWidth(std::string_view text);
int RuneWidth(char32_t rune);

// Bytes taken by the escape sequence at `pos` (text[pos] is ESC): CSI sequences end with a byte
// in 0x40..0x7E, OSC sequences with BEL or ESC \, others after two bytes; an unfinished one runs
// to the end of the text.
std::size_t EscapeLength(std::string_view text, std::size_t pos);

// The text without the ANSI escape sequences it contains.
std::string StripANSI(std::string_view text);

// Unicode white space: the ASCII blanks (tab, line feed, vertical tab, form feed, carriage
// return, space), U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
bool IsSpace(char32_t rune);

// Without leading and trailing white space (IsSpace); invalid UTF-8 bytes are kept.
std::string_view TrimSpace(std::string_view text);

std::string ToLower(std::string_view text);

// `text` as one single-quoted POSIX shell word: every inner single quote becomes '\''.
std::string ShellQuote(std::string_view text);

// A "/"-separated path written the shortest way it is read: repeated and trailing "/", "."
// segments dropped, each ".." applied to the segment before it ("/home/u/public_html/.." gives
// "/home/u", "/home/u/." gives "/home/u"); a ".." above the root is the root, one at the start of
// a relative path stays. Nothing left of a non-empty path is "."; the empty path stays empty.
std::string CleanPath(std::string_view path);

// The text with each invalid UTF-8 byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view text);

// Whether line feeds survive Printable: kept where a value may span lines (an error with the
// remote output it quotes), replaced in a one-line field (a name, a domain).
enum class LineFeeds { Replace, Keep };

// Outside text (names from the API, remote output, error bodies) made safe to show: it can no
// longer drive the terminal. C0 controls other than tab become their visible symbol (ESC "␛",
// BEL "␇", line feed "␊" unless kept), DEL becomes "␡", C1 controls (U+0080 to U+009F) and
// invalid UTF-8 bytes become U+FFFD; CR LF counts as one kept line feed. The direction controls
// that can reverse a line (U+202A to U+202E, U+2066 to U+2069) are shown by name ("<U+202E>").
std::string Printable(std::string_view text, LineFeeds lineFeeds = LineFeeds::Replace);

// The URL as it may be shown: its whole user information ("user:password@", or a lone
// "token@", which is how tokens are often put in Git remotes) becomes "xxxxx@". Text that is
// not a "scheme://" URL comes back unchanged.
std::string RedactedURL(std::string_view url);

}  // namespace brenvik::core
