/*
 * Provides UTF-8 helpers: decoding and encoding code points, Go-style quoting, terminal width,
 * ANSI escape stripping, trimming, path cleaning, shell quoting, lowercasing, UTF-8 repair,
 * display rendering and masking of URL credentials. Nearly every scan walks the string with
 * DecodeRune, which advances at least one byte per call, so invalid bytes are handled one at a
 * time. The range tables must stay sorted by first code point and non-overlapping, since inRanges
 * binary-searches them; cluster kinds come from GraphemeBreakOf.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>
#include <vector>

#include "core/grapheme.h"

namespace brenvik::core {

namespace {

using Range = std::pair<char32_t, char32_t>;

// upper_bound finds the first range starting after r, so only the one before it can hold r: 0x2005
// in kNonPrintable lands on {0x2000, 0x200F} and is inside.
template <std::size_t N>
bool inRanges(const std::array<Range, N>& ranges, char32_t r) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), r,
                             [](char32_t v, const Range& range) { return v < range.first; });
  return it != ranges.begin() && r <= std::prev(it)->second;
}

// Characters Go's %q escapes although they are valid: separators other than the ASCII space,
// format characters, private use and non-characters.
constexpr std::array<Range, 22> kNonPrintable = {{
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x1680, 0x1680}, {0x180E, 0x180E},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0xD800, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x110BD, 0x110BD}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
}};

// Besides the marks that extend a character (GraphemeBreak::Extend): format characters, and
// the vowel and final jamos that a Hangul syllable's leading jamo takes in.
constexpr std::array<Range, 9> kZeroWidth = {{
    {0x00AD, 0x00AD},
    {0x1160, 0x11FF},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x2064},
    {0xD7B0, 0xD7FF},
    {0xFEFF, 0xFEFF},
    {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// A pictograph right after this joiner adds no width in DisplayWidth.
constexpr char32_t kZeroWidthJoiner = 0x200D;

// Code points that RuneWidth counts as two terminal columns.
constexpr std::array<Range, 20> kWide = {{
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC},
    {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
}};

// Unicode's White_Space property.
constexpr std::array<Range, 10> kWhiteSpace = {{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// C0 controls, DEL and C1 controls are never printable; anything else is printable unless
// kNonPrintable holds it.
bool isPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  return !inRanges(kNonPrintable, r);
}

// The embeddings, overrides and isolates that reorder what follows them on the line: an
// outside value could show text reversed ("fdp.exe" read as "exe.pdf").
bool isDirectionControl(char32_t r) {
  return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069);
}

enum class HexCase { Lower, Upper };

// Writes exactly `digits` hex digits, most significant first, dropping higher bits: 0x7F with 2
// digits gives "7f".
void appendHex(std::string& out, const char* prefix, unsigned value, int digits,
               HexCase hexCase = HexCase::Lower) {
  const char* hex = hexCase == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

// pos must be below text.size(). Stray continuation bytes, leads C0, C1 and F5 to FF, truncated or
// broken sequences, overlong forms, surrogates and values past U+10FFFF all give U+FFFD, size 1,
// valid false, so callers step one byte and resync. E2 82 AC decodes to 0x20AC with size 3.
Rune DecodeRune(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t size = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  if (pos + size > text.size()) return {0xFFFD, 1, false};
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {0xFFFD, 1, false};
  }
  return {value, size, true};
}

// Encodes r in one to four bytes chosen by its range: 0xFFFD gives EF BF BD.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = DecodeRune(text, pos);
    if (!r.valid) {
      appendHex(out, "\\x", static_cast<unsigned char>(text[pos]), 2);
    } else if (r.value == '"' || r.value == '\\') {
      out += '\\';
      out += static_cast<char>(r.value);
    } else if (isPrint(r.value)) {
      out.append(text.substr(pos, r.size));
    } else {
      switch (r.value) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.value < 0x20 || r.value == 0x7F) {
            appendHex(out, "\\x", r.value, 2);
          } else if (r.value < 0x10000) {
            appendHex(out, "\\u", r.value, 4);
          } else {
            appendHex(out, "\\U", r.value, 8);
          }
      }
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

// Controls, the zero-width table and Extend marks take no column; kWide code points take two, all
// others one.
int RuneWidth(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;
  if (inRanges(kZeroWidth, r) || GraphemeBreakOf(r) == GraphemeBreak::Extend) return 0;
  return inRanges(kWide, r) ? 2 : 1;
}

// pos is at an ESC byte. A CSI ("ESC [") runs to its first byte in 0x40 to 0x7E, an OSC ("ESC ]")
// to BEL or ESC \, any other escape is two bytes; an unterminated CSI or OSC takes the rest, a
// final ESC alone takes one. "\x1b[31m" gives 5.
std::size_t EscapeLength(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i >= text.size()) return 1;
  if (text[i] == '[') {
    for (++i; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x40 && c <= 0x7E) return i + 1 - pos;
    }
    return text.size() - pos;
  }
  if (text[i] == ']') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1 - pos;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - pos;
    }
    return text.size() - pos;
  }
  return 2;
}

// Working on bytes is enough: ESC never occurs inside a multibyte UTF-8 sequence, so other bytes
// are copied unchanged.
std::string StripANSI(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\x1b') {
      pos += EscapeLength(text, pos);
    } else {
      out += text[pos++];
    }
  }
  return out;
}

// Sums RuneWidth, skipping escape sequences and counting each invalid byte as one column; a
// pictograph following a zero-width joiner adds nothing, so a joined sequence is measured by its
// members outside such joins.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\x1b') {
      pos += EscapeLength(text, pos);
      continue;
    }
    const Rune r = DecodeRune(text, pos);
    const bool joined =
        previous == kZeroWidthJoiner && GraphemeBreakOf(r.value) == GraphemeBreak::Pictographic;
    if (!joined) width += static_cast<std::size_t>(r.valid ? RuneWidth(r.value) : 1);
    // For an invalid byte previous becomes U+FFFD, which never matches the joiner.
    previous = r.value;
    pos += r.size;
  }
  return width;
}

bool IsSpace(char32_t r) { return inRanges(kWhiteSpace, r); }

std::string_view TrimSpace(std::string_view text) {
  // first starts past the end and end at zero, so empty or all-white-space text gives an empty
  // view; invalid bytes count as content.
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = DecodeRune(text, pos);
    if (!r.valid || !IsSpace(r.value)) {
      first = std::min(first, pos);
      end = pos + r.size;
    }
    pos += r.size;
  }
  if (first >= end) return {};
  return text.substr(first, end - first);
}

// Resolves "." and ".." lexically: ".." pops a kept name, stays when nothing can be popped in a
// relative path, and is dropped at the root. "a/../../b" gives "../b", "/../x" gives "/x", "a/.."
// gives "."; an empty path gives an empty string.
std::string CleanPath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (const auto piece : std::views::split(path, '/')) {
    const std::string_view segment(piece.begin(), piece.end());
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A kept ".." is never cancelled, so "../.." stays "../..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    kept.push_back(segment);
  }
  std::string joined = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '/';
    joined += kept[i];
  }
  return joined.empty() ? "." : joined;
}

// Inside single quotes a POSIX shell takes every byte literally; each quote becomes '\'' (close,
// escaped quote, reopen), so it's gives 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Only ASCII A to Z change; bytes of UTF-8 sequences are left as they are.
std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Each invalid byte becomes the three-byte U+FFFD, so the output may be longer than the input.
std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = DecodeRune(text, pos);
    if (r.valid) {
      out.append(text.substr(pos, r.size));
    } else {
      AppendRune(out, 0xFFFD);
    }
    pos += r.size;
  }
  return out;
}

// Renders text for display: invalid bytes and C1 controls become U+FFFD, DEL and C0 controls their
// Control Pictures, direction controls a visible tag; tab is always kept, and LF too with
// LineFeeds::Keep.
std::string Printable(std::string_view text, LineFeeds lineFeeds) {
  constexpr char32_t kControlPictures = 0x2400;  // "␀" for NUL, then one per C0 control
  constexpr char32_t kDeletePicture = 0x2421;    // "␡"
  constexpr char32_t kReplacement = 0xFFFD;
  const bool keepFeeds = lineFeeds == LineFeeds::Keep;
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = DecodeRune(text, pos);
    // An invalid byte decodes to U+FFFD and never matches here; at the last byte substr gives an
    // empty view.
    if (keepFeeds && r.value == '\r' && text.substr(pos + 1, 1) == "\n") {
      pos += 1;  // CR LF: the line feed alone follows
      continue;
    }
    if (!r.valid || (r.value >= 0x80 && r.value < 0xA0)) {
      AppendRune(out, kReplacement);
    } else if (r.value == 0x7F) {
      AppendRune(out, kDeletePicture);
    } else if (r.value < 0x20 && r.value != '\t' && !(keepFeeds && r.value == '\n')) {
      // ESC (0x1B) becomes U+241B; without Keep a line feed becomes U+240A.
      AppendRune(out, kControlPictures + r.value);
    } else if (isDirectionControl(r.value)) {
      // U+202E is shown as "<U+202E>".
      appendHex(out, "<U+", r.value, 4, HexCase::Upper);
      out += '>';
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

std::string RedactedURL(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::string(url);
  const bool schemeValid = std::all_of(url.begin(), url.begin() + schemeEnd, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  if (!schemeValid) return std::string(url);
  const std::size_t authority = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
  // The last "@" of the authority ends the user information, as HTTP clients read it.
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + "xxxxx" + std::string(url.substr(at));
}

}  // namespace brenvik::core
