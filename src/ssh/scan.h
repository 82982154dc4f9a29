#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "ssh/upload_filter.h"

namespace brenvik::ssh {

// A file, link or empty directory that an upload of a tree publishes, and what it holds.
struct ScannedEntry {
  std::string path;  // relative to the tree's root, "/" separators
  bool link = false;
  bool directory = false;
  std::uint32_t mode = 0;  // permission bits
  std::string digest;      // SHA-256 of the content, or of a link's target, in hexadecimal
  std::uint64_t size = 0;  // of the content, or of a link's target
};

// What an upload of `root` through `filter` would archive, in its order, every file read for its
// digest (on as many threads as the compressor). A digest that cannot be computed fails the
// scan.
core::Result<std::vector<ScannedEntry>> scanTree(const std::string& root,
                                                 const UploadFilter& filter);

}  // namespace brenvik::ssh
