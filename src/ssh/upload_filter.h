#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

// Names never uploaded when they are the first component of a path inside the uploaded tree.
inline constexpr std::array<std::string_view, 4> kExcludedNames = {".git", "node_modules",
                                                                   ".brenvik.yml", ".env"};

// Why an entry of the uploaded tree is left out, if it is.
enum class LeftOut {
  No,
  Excluded,  // under one of kExcludedNames
  Ignored,   // ignored by Git
  Secret,    // a ".env" or ".env.*" file or directory at any depth, ".env.example" excepted
};

// What an upload leaves out of the tree, by path relative to its root with "/" separators.
struct UploadFilter {
  // What Git ignores there, as `git ls-files --others --ignored --directory` lists it: an ignored
  // directory as one path ending with "/".
  std::set<std::string, std::less<>> ignored;

  LeftOut Classify(std::string_view relative, bool isDirectory) const;
};

// How many entries of the tree under `root` the filter leaves out as ignored or secret (the
// other excluded names are never published and not counted), found by a walk that reads no file
// and does not enter what is left out; a directory counts as one.
struct LeftOutCount {
  std::uint64_t ignored = 0;
  std::uint64_t secrets = 0;
};
core::Result<LeftOutCount> CountLeftOut(const std::string& root, const UploadFilter& filter);

}  // namespace brenvik::ssh
