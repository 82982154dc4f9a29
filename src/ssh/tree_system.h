#pragma once

// The system side of the directory walk (tree.h), one implementation per operating system.

#include <string>
#include <vector>

#include "core/error.h"
#include "ssh/tree.h"

namespace brenvik::ssh {

// The names in `dir`, without "." and "..", in no particular order.
core::Result<std::vector<std::string>> listDirectory(const std::string& dir);

// Fills the kind, size, permissions and modification time of `entry.path`, a link described as
// itself.
core::Status describeEntry(TreeEntry& entry);

}  // namespace brenvik::ssh
