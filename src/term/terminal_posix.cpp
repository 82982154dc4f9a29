/*
 * Takes over a POSIX terminal. Open checks both descriptors and claims the process-wide slot. It
 * then stores the old modes and signal actions in globals for the handlers, switches input to raw
 * mode and hides the cursor. The fatal-signal handler and the destructor restore through the same
 * `active` flag, so the terminal is restored only once. Resizes and Stop reach Read through a
 * non-blocking self-pipe that poll watches beside the input.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/file.h"
#include "term/screen_codes.h"
#include "term/terminal.h"

namespace brenvik::term {

namespace {

using namespace screen_codes;

constexpr std::array<int, 4> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handlers need to give the terminal back. Written before the handlers are
// installed and only read by them.
struct Saved {
  int inputFd = -1;
  int outputFd = -1;
  termios modes{};
  bool altScreen = false;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
  std::array<bool, kFatalSignals.size()> handled{};
  struct sigaction previousWinch {};
};

// The values are globals because a signal handler can reach no object.
Saved saved;
// exchange(false) lets only the first of the handler and the destructor restore the terminal.
std::atomic<bool> active{false};
// The pipe's write end for onResize; while it is -1, a SIGWINCH writes nothing.
std::atomic<int> wakeFd{-1};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Only async-signal-safe calls: write and tcsetattr.
void restore(std::string_view sequence) {
  writeAll(saved.outputFd, sequence);
  ::tcsetattr(saved.inputFd, TCSANOW, &saved.modes);
}

void onFatalSignal(int signal) {
  // Inline output is erased from the saved first line, whereas the destructor leaves it on screen.
  if (active.exchange(false)) restore(saved.altScreen ? kLeaveAltScreen : kEraseInline);
  // The old action is put back, then raise sends the signal again. It stays blocked while this
  // handler runs and is delivered with the old disposition once the handler returns.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal) ::sigaction(signal, &saved.previous[i], nullptr);
  }
  ::raise(signal);
}

void onResize(int) {
  // errno is saved because write may change it under code that was about to read it.
  const int savedErrno = errno;
  if (const int fd = wakeFd.load(); fd >= 0) {
    // 'w' marks a resize; Stop writes 's', and Read tells the two apart by that byte.
    const char c = 'w';
    [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
  }
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = onFatalSignal;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], nullptr, &saved.previous[i]);
    // A signal the process ignores (nohup) stays ignored.
    saved.handled[i] = saved.previous[i].sa_handler != SIG_IGN;
    if (saved.handled[i]) ::sigaction(kFatalSignals[i], &action, nullptr);
  }
  // The action struct is reused, so only SIGWINCH gets SA_RESTART; the fatal handlers keep flags
  // 0.
  action.sa_handler = onResize;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &saved.previousWinch);
}

void uninstallHandlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (saved.handled[i]) ::sigaction(kFatalSignals[i], &saved.previous[i], nullptr);
  }
  ::sigaction(SIGWINCH, &saved.previousWinch, nullptr);
}

core::Error systemError(const char* what) {
  return core::Errorf("{} : {}", what, core::ErrnoText(errno));
}

}  // namespace

struct Terminal::System {
  int inputFd;
  int outputFd;
  int wakeRead;
  int wakeWrite;
};

core::Result<std::unique_ptr<Terminal>> Terminal::Open(int inputFd, int outputFd, bool altScreen) {
  if (::isatty(inputFd) != 1) {
    return core::Fail(core::Error("l'entrée standard n'est pas un terminal"));
  }
  if (::isatty(outputFd) != 1) {
    return core::Fail(core::Error("la sortie standard n'est pas un terminal"));
  }
  termios modes{};
  if (::tcgetattr(inputFd, &modes) != 0) {
    return core::Fail(systemError("lecture des réglages du terminal"));
  }
  // The slot is claimed after the checks that need no cleanup; every later failure sets it back to
  // false.
  if (active.exchange(true)) return core::Fail(core::Error("le terminal est déjà utilisé"));
  std::array<int, 2> wake{};
  // The pipe is non-blocking so that Read can drain it without hanging.
  if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    active = false;
    return core::Fail(systemError("création du tube de réveil"));
  }
  // saved must be complete before installHandlers, because a handler may fire at once and read it.
  saved.inputFd = inputFd;
  saved.outputFd = outputFd;
  saved.modes = modes;
  saved.altScreen = altScreen;
  wakeFd = wake[1];
  installHandlers();

  termios raw = modes;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The error text is taken before the undo calls can change errno.
  if (::tcsetattr(inputFd, TCSANOW, &raw) != 0) {
    core::Error err = systemError("passage du terminal en mode brut");
    active = false;
    uninstallHandlers();
    wakeFd = -1;
    ::close(wake[0]);
    ::close(wake[1]);
    return core::Fail(std::move(err));
  }
  std::unique_ptr<Terminal> terminal(
      new Terminal(std::make_unique<System>(System{inputFd, outputFd, wake[0], wake[1]})));
  terminal->Write(std::string(altScreen ? kEnterAltScreen : kSaveCursor) +
                  std::string(kHideCursor));
  return terminal;
}

Terminal::Terminal(std::unique_ptr<System> system) : system_(std::move(system)) {}

Terminal::~Terminal() {
  if (active.exchange(false)) restore(saved.altScreen ? kLeaveAltScreen : kShowCursor);
  uninstallHandlers();
  wakeFd = -1;
  ::close(system_->wakeRead);
  ::close(system_->wakeWrite);
}

WindowSizeMsg TerminalSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

WindowSizeMsg Terminal::Size() const { return TerminalSize(system_->outputFd); }

void Terminal::Write(std::string_view bytes) const { writeAll(system_->outputFd, bytes); }

void Terminal::Stop() const {
  const char c = 's';
  [[maybe_unused]] const ssize_t n = ::write(system_->wakeWrite, &c, 1);
}

core::Result<Input> Terminal::Read(int timeoutMs) const {
  std::array<pollfd, 2> fds = {{{system_->inputFd, POLLIN, 0}, {system_->wakeRead, POLLIN, 0}}};
  int ready = 0;
  // poll is retried with the full timeout after EINTR, which a resize signal causes.
  while ((ready = ::poll(fds.data(), fds.size(), timeoutMs)) < 0) {
    if (errno != EINTR) return core::Fail(systemError("attente des touches du terminal"));
  }
  if (ready == 0) return Input{Input::Kind::TimedOut, {}};
  // The pipe is checked first, so pending key bytes wait for a later Read. All queued bytes are
  // drained, and Stop wins if any of them is 's'.
  if (fds[1].revents != 0) {
    std::array<char, 64> wake{};
    bool stop = false;
    for (ssize_t n; (n = ::read(system_->wakeRead, wake.data(), wake.size())) > 0;) {
      stop = stop || std::memchr(wake.data(), 's', static_cast<std::size_t>(n)) != nullptr;
    }
    return Input{stop ? Input::Kind::Stopped : Input::Kind::Resized, {}};
  }
  std::array<char, 1024> buffer{};
  ssize_t n = 0;
  while ((n = ::read(system_->inputFd, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
  }
  if (n < 0) return core::Fail(systemError("lecture des touches du terminal"));
  // Zero bytes means the input has ended, and this is reported as an error.
  if (n == 0) return core::Fail(core::Error("lecture des touches du terminal : fin de l'entrée"));
  return Input{Input::Kind::Bytes, std::string(buffer.data(), static_cast<std::size_t>(n))};
}

}  // namespace brenvik::term
