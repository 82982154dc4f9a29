#include "tui/interactive.h"

#include "os/env.h"

namespace brenvik::tui {

Obstacle InteractiveObstacle(bool plain) {
  if (plain) return Obstacle::plainFlag;
  if (!os::Getenv("CI").empty()) return Obstacle::ciVariable;
  if (!os::StdoutIsTerminal() || !os::StdinIsTerminal()) return Obstacle::noTerminal;
  return Obstacle::none;
}

bool Interactive(bool plain) { return InteractiveObstacle(plain) == Obstacle::none; }

}  // namespace brenvik::tui
