/*
 * Works out, from the nested sites, which directory levels a swap must descend into and which find
 * expressions leave spared entries out. The constructor gathers every proper ancestor of each
 * nested path plus the root, ordered by depth. FindClauses and PathTest turn these into find tests
 * with wildcards escaped, and Covers makes the same check on a path in C++.
 */
#include "deploy/spared.h"

#include <fmt/format.h>

#include <algorithm>

#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

std::string_view parentOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view nameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name or path as a find pattern that matches only itself, quoted for the shell.
std::string literalPattern(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    // Only the characters find treats as wildcards or escapes get a backslash. The result is then
    // single-quoted, so the shell passes those backslashes through to find unchanged.
    if (c == '\\' || c == '*' || c == '?' || c == '[') pattern += '\\';
    pattern += c;
  }
  return ShellQuote(pattern);
}

bool within(std::string_view path, std::string_view top) {
  // A path only counts as within top at a component boundary: "shop2" is not within "shop", but
  // "shop/x" is.
  return path == top ||
         (path.starts_with(top) && path.size() > top.size() && path[top.size()] == '/');
}

}  // namespace

Spared::Spared(std::vector<NestedSite> nested) : nested_(std::move(nested)), levels_{""} {
  for (const NestedSite& site : nested_) {
    // Each slash in a nested path ends one ancestor level: "sites/a/b" adds "sites" and "sites/a",
    // while a top-level site adds none.
    for (auto slash = site.Path.find('/'); slash != std::string::npos;
         slash = site.Path.find('/', slash + 1)) {
      std::string level = site.Path.substr(0, slash);
      if (std::ranges::find(levels_, level) == levels_.end()) levels_.push_back(std::move(level));
    }
  }
  // A parent is shorter than its children.
  std::ranges::stable_sort(levels_, {}, [](const std::string& level) {
    // The sort key is the slash count plus one, or zero for the root: "" is 0, "sites" is 1,
    // "sites/a" is 2. stable_sort keeps the first-seen order among equal depths.
    return std::ranges::count(level, '/') + (level.empty() ? 0 : 1);
  });
}

std::string Spared::FindClauses(std::string_view level) const {
  std::vector<std::string_view> names;
  if (level.empty()) names.assign(preservedNames.begin(), preservedNames.end());
  for (const NestedSite& site : nested_) {
    if (parentOf(site.Path) == level) names.push_back(nameOf(site.Path));
  }
  for (const std::string& deeper : levels_) {
    if (!deeper.empty() && parentOf(deeper) == level) names.push_back(nameOf(deeper));
  }
  std::string clauses;
  for (auto name = names.begin(); name != names.end(); ++name) {
    // Two nested sites may sit below one directory.
    if (std::find(names.begin(), name, *name) == name)
      clauses += " ! -name " + literalPattern(*name);
  }
  return clauses;
}

std::string Spared::PathTest() const {
  std::string test;
  const auto add = [&](std::string_view path) {
    test += fmt::format("{}-path {}", test.empty() ? "" : " -o ",
                        literalPattern("./" + std::string(path)));
  };
  for (const std::string_view name : preservedNames) add(name);
  for (const NestedSite& site : nested_) add(site.Path);
  return test;
}

bool Spared::Covers(std::string_view path) const {
  const std::string_view first = path.substr(0, path.find('/'));
  if (std::ranges::find(preservedNames, first) != preservedNames.end()) return true;
  return std::ranges::any_of(nested_,
                             [&](const NestedSite& site) { return within(path, site.Path); });
}

}  // namespace brenvik::deploy
