#pragma once

namespace brenvik::tui {

// Whether the program may talk to a person: false with --plain, when CI is set to a non-empty
// value, or when standard output or standard input is not a terminal.
bool Interactive(bool plain);

}  // namespace brenvik::tui
