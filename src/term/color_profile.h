#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brenvik::term {

// How many colours escape codes may use; Ascii means no escape codes at all.
enum class ColorProfile { Ascii, ANSI, ANSI256, TrueColor };

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The profile for an output from whether it is a terminal and the environment (NO_COLOR,
// CLICOLOR, CLICOLOR_FORCE, TERM, COLORTERM).
ColorProfile DetectProfile(bool isTerminal, const EnvLookup& env);

// The profile of standard output, decided on first use and kept for the whole run.
ColorProfile StdoutProfile();

}  // namespace brenvik::term
