#pragma once

#include "term/key.h"

// The dashboard's key bindings, made once at start-up and never changed; the shell and both
// screens match keys against them.
namespace brenvik::tui {

extern const term::KeyBinding historyKey;   // "h": services → history (announced by the footer)
extern const term::KeyBinding backKey;      // "esc", "backspace": history → services (footer)
extern const term::KeyBinding enterKey;     // "enter": deploy the service's local environment
extern const term::KeyBinding refreshKey;   // "r": reload the screen
extern const term::KeyBinding quitKey;      // "q", "ctrl+c": end the dashboard
extern const term::KeyBinding nextPageKey;  // "n", "right": next history page
extern const term::KeyBinding prevPageKey;  // "p", "left": previous history page

}  // namespace brenvik::tui
