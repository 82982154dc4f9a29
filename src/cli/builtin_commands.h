#pragma once

#include <memory>

#include "cli/command.h"

// The commands every tree with sub-commands receives from Command::Execute.
namespace brenvik::cli::builtin {

// `help [command]`: the help of any command.
std::unique_ptr<Command> NewHelpCommand(Command& root);
// `completion bash|zsh|fish|powershell`: the shell scripts.
std::unique_ptr<Command> NewCompletionCommand(Command& root);
// The hidden command those scripts call for candidates.
std::unique_ptr<Command> NewCompleteRequestCommand(Command& root);

}  // namespace brenvik::cli::builtin
