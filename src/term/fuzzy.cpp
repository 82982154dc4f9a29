#include "term/fuzzy.h"

#include <algorithm>
#include <limits>

#include "core/text.h"

namespace brenvik::term {

namespace {

constexpr int kMatch = 10;
constexpr int kAdjacent = 15;   // the previous character matched just before
constexpr int kWordStart = 10;  // at the start of the text or after a separator
constexpr int kMaxLeadPenalty = 5;
constexpr int kNone = std::numeric_limits<int>::min() / 2;

std::u32string foldedRunes(std::string_view text) {
  std::u32string runes;
  for (std::size_t pos = 0; pos < text.size();) {
    const core::Rune rune = core::DecodeRune(text, pos);
    runes += rune.value >= 'A' && rune.value <= 'Z' ? rune.value - 'A' + 'a' : rune.value;
    pos += rune.size;
  }
  return runes;
}

bool isSeparator(char32_t rune) {
  return rune == ' ' || rune == '-' || rune == '_' || rune == '.' || rune == '/' || rune == ':' ||
         rune == '@';
}

}  // namespace

std::optional<int> FuzzyScore(std::string_view pattern, std::string_view text) {
  const std::u32string p = foldedRunes(pattern);
  const std::u32string t = foldedRunes(text);
  if (p.empty()) return 0;
  // best[j]: the best score of the pattern so far with its last character at text position j.
  std::vector<int> best(t.size(), kNone);
  for (std::size_t j = 0; j < t.size(); ++j) {
    if (t[j] != p[0]) continue;
    const int lead = static_cast<int>(std::min<std::size_t>(j, kMaxLeadPenalty));
    best[j] = kMatch - lead + (j == 0 || isSeparator(t[j - 1]) ? kWordStart : 0);
  }
  for (std::size_t i = 1; i < p.size(); ++i) {
    std::vector<int> next(t.size(), kNone);
    for (std::size_t j = i; j < t.size(); ++j) {
      if (t[j] != p[i]) continue;
      int from = kNone;
      for (std::size_t k = 0; k < j; ++k) {
        if (best[k] == kNone) continue;
        const int step = k + 1 == j ? kAdjacent : -static_cast<int>(j - k - 1);
        from = std::max(from, best[k] + step);
      }
      if (from == kNone) continue;
      next[j] = from + kMatch + (isSeparator(t[j - 1]) ? kWordStart : 0);
    }
    best = std::move(next);
  }
  const int score = best.empty() ? kNone : *std::max_element(best.begin(), best.end());
  if (score == kNone) return std::nullopt;
  return score;
}

std::vector<std::size_t> FuzzyRank(std::string_view pattern,
                                   const std::vector<std::string>& texts) {
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (const auto score = FuzzyScore(pattern, texts[i])) scored.emplace_back(*score, i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> order;
  for (const auto& [score, index] : scored) order.push_back(index);
  return order;
}

}  // namespace brenvik::term
