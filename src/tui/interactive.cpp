#include "tui/interactive.h"

#include "os/env.h"

namespace brenvik::tui {

bool Interactive(bool plain) {
  if (plain) return false;
  if (!os::Getenv("CI").empty()) return false;
  if (!os::StdoutIsTerminal()) return false;
  return os::StdinIsTerminal();
}

}  // namespace brenvik::tui
