/*
 * The guard points SIGINT, SIGTERM and SIGHUP at one handler and saves their earlier actions; the
 * destructor puts those actions back. The handler reaches TakeInterrupt only through the atomics
 * and the notice.
 */
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "os/interrupt.h"

namespace brenvik::os {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// Written before the handlers are installed, read by them.
std::string notice;
std::array<struct sigaction, kSignals.size()> previous{};
std::atomic<int> received{0};
std::atomic<bool> pending{false};

// Only async-signal-safe calls: write, sigaction, raise.
void onSignal(int signal) {
  // A second signal puts back that signal's earlier action and raises it again, so the program
  // ends as it would without the guard.
  if (received.fetch_add(1) > 0) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (kSignals[i] == signal) ::sigaction(signal, &previous[i], nullptr);
    }
    ::raise(signal);
    return;
  }
  pending.store(true);
  // errno is saved because write may change it under the interrupted code.
  const int savedErrno = errno;
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, notice.data(), notice.size());
  errno = savedErrno;
}

}  // namespace

InterruptGuard::InterruptGuard(std::string text) {
  notice = std::move(text);
  // The state is reset before the handlers go in, so a new guard starts with no request.
  received.store(0);
  pending.store(false);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], nullptr, &previous[i]);
    // A signal the program ignores (nohup) stays ignored.
    if (previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  pending.store(false);
}

bool TakeInterrupt() { return pending.exchange(false); }

}  // namespace brenvik::os
