#pragma once

// A pseudo-terminal for the upload's progress line: the code under test writes to its terminal
// side, a thread collects what reaches the other side.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/tmux_session.h"

namespace brenvik::ssh {

class TerminalCapture {
 public:
  explicit TerminalCapture(unsigned short columns = 200) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&controller_, &terminal_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    reader_ = std::thread([this] { collect(); });
  }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;
  ~TerminalCapture() {
    stop_ = true;
    reader_.join();
    ::close(terminal_);
    ::close(controller_);
  }

  // The side that the code under test writes to.
  int Fd() const { return terminal_; }

  std::string Output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // Waits, 20 s at most, until the output holds `text`.
  bool WaitFor(const std::string& text) const {
    return testing::TmuxSession::Eventually(
        [&] { return Output().find(text) != std::string::npos; });
  }

  // Everything written before this call: a mark is written after it and waited for.
  std::string OutputSoFar() const {
    const std::string mark = "<end of output>";
    if (::write(terminal_, mark.data(), mark.size()) < 0 || !WaitFor(mark)) return Output();
    const std::string all = Output();
    return all.substr(0, all.find(mark));
  }

 private:
  void collect() {
    char buffer[4096];
    while (!stop_) {
      pollfd ready{controller_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = ::read(controller_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int controller_ = -1;
  int terminal_ = -1;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

}  // namespace brenvik::ssh
