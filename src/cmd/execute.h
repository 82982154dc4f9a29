#pragma once

#include "core/error.h"

namespace brenvik::cmd {

// Runs the one command the arguments name and returns the process exit status. The only place
// that prints an error: once, with ui::Error on standard error, whatever its length.
int Execute(int argc, char** argv);

// What `main` returns once everything it set up is given back: `status`, or the process ends at
// once with it when a background command is still running.
int Leave(int status);

// 0 on success, 2 when a RollbackFailedError is anywhere in the error's chain, 1 otherwise.
int ExitStatus(const core::Status& outcome);

}  // namespace brenvik::cmd
