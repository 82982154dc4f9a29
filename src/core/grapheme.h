#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace brenvik::core {

// The Grapheme_Cluster_Break property of a code point (Unicode's UAX #29), with
// Extended_Pictographic folded in (no code point has both).
enum class GraphemeBreak {
  Other,
  CR,
  LF,
  Control,
  Extend,
  ZWJ,
  RegionalIndicator,
  Prepend,
  SpacingMark,
  L,
  V,
  T,
  LV,
  LVT,
  Pictographic,
};

GraphemeBreak GraphemeBreakOf(char32_t rune);

// Bytes taken by the user-perceived character (extended grapheme cluster) that starts at
// `pos`: a letter with its combining marks, an emoji with its modifiers, variation selectors
// and zero-width-joined members, a pair of regional indicators, a Hangul syllable of jamo, CR
// LF. An invalid UTF-8 byte stands alone.
std::size_t GraphemeLength(std::string_view text, std::size_t pos);

// The text cut into its user-perceived characters.
std::vector<std::string_view> Graphemes(std::string_view text);

}  // namespace brenvik::core
