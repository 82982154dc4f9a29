#include "core/grapheme.h"

#include <algorithm>

#include "core/grapheme_table.h"
#include "core/text.h"

namespace brenvik::core {

namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
constexpr char32_t kTrailingJamos = 28;  // T jamos a syllable may end with, none included

bool isBreakControl(GraphemeBreak kind) {
  return kind == GraphemeBreak::Control || kind == GraphemeBreak::CR || kind == GraphemeBreak::LF;
}

// What the rules need to know of the cluster so far, besides its last code point.
struct ClusterState {
  GraphemeBreak last = GraphemeBreak::Other;
  int regionalIndicators = 0;     // in a row at its end
  bool pictographic = false;      // it ends with a pictograph and its Extend marks
  bool joinedPictograph = false;  // it ends with such a pictograph and a zero-width joiner
};

// Whether a cluster break stands before a code point of kind `next`: rules GB3 to GB13.
bool breaksBefore(const ClusterState& state, GraphemeBreak next) {
  using enum GraphemeBreak;
  const GraphemeBreak last = state.last;
  if (last == CR && next == LF) return false;
  if (isBreakControl(last) || isBreakControl(next)) return true;
  if (last == L && (next == L || next == V || next == LV || next == LVT)) return false;
  if ((last == LV || last == V) && (next == V || next == T)) return false;
  if ((last == LVT || last == T) && next == T) return false;
  if (next == Extend || next == ZWJ || next == SpacingMark || last == Prepend) return false;
  if (state.joinedPictograph && next == Pictographic) return false;
  if (last == RegionalIndicator && next == RegionalIndicator) {
    return state.regionalIndicators % 2 == 0;
  }
  return true;
}

void add(ClusterState& state, GraphemeBreak kind) {
  using enum GraphemeBreak;
  state.joinedPictograph = kind == ZWJ && state.pictographic;
  state.pictographic = kind == Pictographic || (kind == Extend && state.pictographic);
  state.regionalIndicators = kind == RegionalIndicator ? state.regionalIndicators + 1 : 0;
  state.last = kind;
}

}  // namespace

GraphemeBreak GraphemeBreakOf(char32_t rune) {
  if (rune >= kFirstSyllable && rune <= kLastSyllable) {
    return (rune - kFirstSyllable) % kTrailingJamos == 0 ? GraphemeBreak::LV : GraphemeBreak::LVT;
  }
  const auto& ranges = detail::kGraphemeRanges;
  const auto it = std::upper_bound(
      ranges.begin(), ranges.end(), rune,
      [](char32_t r, const detail::GraphemeRange& range) { return r < range.first; });
  if (it == ranges.begin() || rune > std::prev(it)->last) return GraphemeBreak::Other;
  return std::prev(it)->kind;
}

std::size_t GraphemeLength(std::string_view text, std::size_t pos) {
  ClusterState state;
  std::size_t end = pos;
  while (end < text.size()) {
    const Rune rune = DecodeRune(text, end);
    const GraphemeBreak kind = rune.valid ? GraphemeBreakOf(rune.value) : GraphemeBreak::Control;
    if (end > pos && breaksBefore(state, kind)) break;
    add(state, kind);
    end += rune.size;
  }
  return end - pos;
}

std::vector<std::string_view> Graphemes(std::string_view text) {
  std::vector<std::string_view> clusters;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = GraphemeLength(text, pos);
    clusters.push_back(text.substr(pos, length));
    pos += length;
  }
  return clusters;
}

}  // namespace brenvik::core
