#include "tui/keys.h"

namespace brenvik::tui {

// An empty help key keeps a binding out of the lists' help lines.
const term::KeyBinding historyKey{{"h"}, "", ""};
const term::KeyBinding backKey{{"esc", "backspace"}, "", ""};
const term::KeyBinding enterKey{{"enter"}, "entrée", "sélectionner"};
const term::KeyBinding refreshKey{{"r"}, "r", "rafraîchir"};
const term::KeyBinding quitKey{{"q", "ctrl+c"}, "q", "quitter"};
const term::KeyBinding nextPageKey{{"n", "right"}, "n", "page suivante"};
const term::KeyBinding prevPageKey{{"p", "left"}, "p", "page précédente"};

}  // namespace brenvik::tui
