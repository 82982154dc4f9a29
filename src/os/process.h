#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace brenvik::os {

// What a finished program wrote.
struct Captured {
  std::string out;
  std::string err;
};

// Every program started here inherits our standard streams (or what replaces them) and no
// other open descriptor.

// Runs a program found on the search path (argv[0]), no shell involved, standard input empty.
// Both outputs are captured. Fails, dropping them, when it cannot start ("exec: \"git\":
// executable file not found in $PATH") or does not exit with status 0 ("exit status 2").
core::Result<Captured> RunCaptured(const std::vector<std::string>& argv);

// Same, but the program's output goes straight to ours.
core::Status RunInherited(const std::vector<std::string>& argv);

// Starts a program without waiting for it; fails only when it cannot be started.
core::Status StartDetached(const std::vector<std::string>& argv);

// This process's id.
std::int64_t CurrentProcessID();

// Whether a process with this id runs on this machine (one that exists but is not ours counts).
bool ProcessRunning(std::int64_t pid);

// From now on a write to a closed pipe or connection fails (EPIPE) instead of killing the
// process. Programs started by the operations above still get the default action.
void IgnoreBrokenPipes();

}  // namespace brenvik::os
