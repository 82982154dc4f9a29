#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik::term {

// How well `text` matches `pattern` when the pattern's characters occur in it in order, not
// necessarily together (case ignored for ASCII letters): higher for characters that follow one
// another, start a word or come early. Nothing when some character is missing.
std::optional<int> FuzzyScore(std::string_view pattern, std::string_view text);

// The positions of the texts that match, best first; equal scores keep the texts' order.
std::vector<std::size_t> FuzzyRank(std::string_view pattern, const std::vector<std::string>& texts);

}  // namespace brenvik::term
