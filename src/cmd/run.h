#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "core/error.h"

// The run operation of every command, one file each; command_tree.cpp binds them to their
// commands. A run operation reads its flags by name from cmd.Flags() (the root's --plain
// included) and returns its error for Execute to print.
namespace brenvik::cmd {

using Args = std::vector<std::string>;

core::Status runLogin(cli::Command& cmd, const Args& args);   // login.cpp
core::Status runLogout(cli::Command& cmd, const Args& args);  // logout.cpp
core::Status runWhoami(cli::Command& cmd, const Args& args);  // whoami.cpp
core::Status runInit(cli::Command& cmd, const Args& args);    // init.cpp
core::Status runDeploy(cli::Command& cmd, const Args& args);  // deploy.cpp
core::Status runSetup(cli::Command& cmd, const Args& args);   // setup.cpp
core::Status runUpdate(cli::Command& cmd, const Args& args);  // update.cpp
// `brenvik` alone; `deploy` is the command it hands over to after the dashboard.
core::Status runRoot(cli::Command& root, const Args& args, cli::Command& deploy);  // root.cpp

}  // namespace brenvik::cmd
