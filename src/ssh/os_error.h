#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

// An error of a file-system call, worded like core/file's: "open /path: permission denied";
// it carries core::NotFound when the file does not exist.
core::Error osError(std::string_view operation, const std::string& path, int errnum);

}  // namespace brenvik::ssh
