#pragma once

namespace brenvik::tui {

// What keeps the program from talking to a person, tested in this order.
enum class Obstacle {
  none,
  plainFlag,   // --plain
  ciVariable,  // CI set to a non-empty value
  noTerminal,  // standard output or standard input is not a terminal
};

Obstacle InteractiveObstacle(bool plain);

// Whether the program may talk to a person: no obstacle.
bool Interactive(bool plain);

}  // namespace brenvik::tui
