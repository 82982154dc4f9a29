/*
 * Keeps unread bytes in a fixed ring guarded by one mutex. Writers wait on writable_ and readers
 * on readable_, and each side notifies the other after moving bytes or closing its end.
 */
#include "ssh/pipe.h"

#include <algorithm>
#include <cstring>

namespace brenvik::ssh {

Pipe::Pipe(std::size_t capacity) : ring_(capacity) {}

core::Status Pipe::write(std::string_view data) {
  std::unique_lock lock(mutex_);
  while (!data.empty()) {
    writable_.wait(lock, [&] { return readClosed_ || size_ < ring_.size(); });
    if (readClosed_) {
      return core::Fail(core::Error::WithPayload("écriture dans un tube fermé", PipeClosed{}));
    }
    const std::size_t end = (start_ + size_) % ring_.size();
    // The free run stops at the ring's end, or at start_ when the free space wraps. For example,
    // with capacity 8, start_ 6 and size_ 1, end is 7 and contiguous is 1, so the next pass writes
    // from 0 with 6 free.
    const std::size_t contiguous = end >= start_ ? ring_.size() - end : start_ - end;
    const std::size_t n = std::min({data.size(), ring_.size() - size_, contiguous});
    std::memcpy(ring_.data() + end, data.data(), n);
    size_ += n;
    data.remove_prefix(n);
    readable_.notify_one();
  }
  return {};
}

void Pipe::closeWrite() {
  std::lock_guard lock(mutex_);
  writeClosed_ = true;
  readable_.notify_one();
}

void Pipe::CloseRead() {
  std::lock_guard lock(mutex_);
  readClosed_ = true;
  writable_.notify_one();
}

core::Result<std::size_t> Pipe::read(std::span<char> buffer) {
  std::unique_lock lock(mutex_);
  // With a non-empty buffer, 0 comes back only once the write end is closed and the ring is
  // drained.
  readable_.wait(lock, [&] { return size_ > 0 || writeClosed_; });
  std::size_t total = 0;
  while (size_ > 0 && total < buffer.size()) {
    // The copy stops at the ring's end, so a wrapped span takes two passes.
    const std::size_t n = std::min({buffer.size() - total, size_, ring_.size() - start_});
    std::memcpy(buffer.data() + total, ring_.data() + start_, n);
    start_ = (start_ + n) % ring_.size();
    size_ -= n;
    total += n;
  }
  // The freed space lets a writer blocked on a full ring continue.
  writable_.notify_one();
  return total;
}

}  // namespace brenvik::ssh
