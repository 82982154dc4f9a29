#pragma once

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace brenvik::testing {

// What man(1) shows of the page file, as plain text on lines of 160 columns, and what it says
// about the page on standard error (its warnings included, as lintian asks for them).
RunResult ShowManPage(const std::filesystem::path& page);

// The text with every run of spaces, tabs and line feeds as one space: where roff breaks and
// fills lines is not what the tests look at.
std::string Squeezed(const std::string& text);

}  // namespace brenvik::testing
