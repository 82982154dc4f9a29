#pragma once

#include <unistd.h>

namespace brenvik::core {

// Owns a file descriptor and closes it when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }

  int get() const { return fd_; }
  // Closes now and returns close(2)'s result, where a late write error can surface; 0 when
  // already closed.
  int Close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace brenvik::core
