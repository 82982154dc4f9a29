#pragma once

// File helpers of this module: reading a whole file, creating directories and files with given
// permissions. Errors read like "open /path: no such file or directory" and carry
// core::NotFound when the file does not exist.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

core::Error osError(std::string_view operation, const std::string& path, int errnum);

core::Result<std::string> readFile(const std::string& path);

// Creates `dir` and its missing parents with `mode`; an existing directory is fine.
core::Status makeDirs(const std::string& dir, mode_t mode);

// Creates the file with `mode`, or truncates it (keeping its permissions), and writes `data`.
core::Status writeFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace brenvik::ssh
