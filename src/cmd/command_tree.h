#pragma once

#include <memory>

#include "cli/command.h"

namespace brenvik::cmd {

// The whole command tree, `brenvik` at its root, every command bound to its run operation.
std::unique_ptr<cli::Command> NewRootCommand();

}  // namespace brenvik::cmd
