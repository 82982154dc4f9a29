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

// What names one running process among every machine and container: its machine, its id there
// and its start time. On Linux the machine is the kernel's boot id, the machine id and the
// process-id namespace (containers of one image on one host share the first two, never the
// last: two processes of one id in two namespaces are told apart); on Windows, the machine's
// GUID. Machine is empty where the system cannot tell.
struct ProcessIdentity {
  std::string Machine;
  std::int64_t PID = 0;
  std::string Started;  // Linux: clock ticks from boot to the start; Windows: its creation time

  bool operator==(const ProcessIdentity&) const = default;
};

// This process.
ProcessIdentity CurrentProcessIdentity();

// Whether `process` has certainly ended: it belongs to this machine, as far as this machine can
// tell, and no process of its id that started when it did runs here any more. False whenever
// that is uncertain (another machine, an unknown one, a process this one may not look at).
bool ProcessEnded(const ProcessIdentity& process);

// From now on a write to a closed pipe or connection fails (EPIPE) instead of killing the
// process. Programs started by the operations above still get the default action.
void IgnoreBrokenPipes();

}  // namespace brenvik::os
