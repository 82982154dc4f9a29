#pragma once

#include <string>

namespace brenvik::cmd {

// brenvik(1): the command tree's commands, flags and help texts, then the files, the environment,
// the exit statuses and examples. Written at build time (src/share_files.cpp).
std::string ManPage();

}  // namespace brenvik::cmd
