#pragma once

namespace brenvik::cmd {

// Runs the one command the arguments name and returns the process exit status: 0 on success,
// 1 on error, 2 when a rollback failed. The only place that prints an error.
int Execute(int argc, char** argv);

}  // namespace brenvik::cmd
