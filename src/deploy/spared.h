#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik::deploy {

// Document-root entries the hosting account needs and a static deploy never deletes; a build's
// own are merged into them.
inline constexpr std::array<std::string_view, 2> preservedNames = {".well-known", "cgi-bin"};

// Another site of the account whose document root lies inside the one deployed.
struct NestedSite {
  std::string Path;    // relative to the deployed document root, "/" separators
  std::string Domain;  // whose document root it is

  bool operator==(const NestedSite&) const = default;
};

// What a deploy of one document root leaves as it is: the preserved names, and the nested sites,
// which are never removed, replaced, listed or staged, nor the directories that lead to them
// (their other entries are the deployed site's and are replaced like the rest). Every remote
// command of a static deploy renders its exclusions from one of these.
class Spared {
 public:
  explicit Spared(std::vector<NestedSite> nested = {});

  const std::vector<NestedSite>& Nested() const { return nested_; }

  // The directories whose entries are exchanged one by one: the document root ("") and, for a
  // nested site deeper than its top, the directories that lead to it; parents first.
  const std::vector<std::string>& Levels() const { return levels_; }

  // find clauses that leave out, of the entries of the level `level`, those spared there or
  // leading to a deeper level: " ! -name '.well-known' ! -name 'cgi-bin' ! -name 'shop'".
  std::string FindClauses(std::string_view level) const;

  // The find test matching, below the document root as ".", every spared entry:
  // "-path './.well-known' -o -path './cgi-bin' -o -path './sites/shop'".
  std::string PathTest() const;

  // Whether a path relative to the document root is a spared entry or lies below one.
  bool Covers(std::string_view path) const;

 private:
  std::vector<NestedSite> nested_;
  std::vector<std::string> levels_;
};

}  // namespace brenvik::deploy
