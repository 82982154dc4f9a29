#pragma once

#include <string>

namespace brenvik::os {

// While an InterruptGuard lives, the first interruption (Ctrl+C; on POSIX systems SIGTERM and
// SIGHUP too) does not end the program: `notice` is written on standard error and the request
// waits for TakeInterrupt, so that the program stops where nothing is left half done. A second
// one ends the program as usual. One guard at a time.
class InterruptGuard {
 public:
  explicit InterruptGuard(std::string notice);
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard();
};

// True once for an interruption received under the guard, which it uses up.
bool TakeInterrupt();

}  // namespace brenvik::os
