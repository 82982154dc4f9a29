#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "ssh/streams.h"

namespace brenvik::ssh {

// The kind of the error a pipe's writer gets once the reader has gone.
struct PipeClosed {};

// An in-memory pipe of bounded size between one writing thread and one reading thread: a write
// waits while the pipe is full, a read while it is empty. Closing the write end lets the reader
// drain what is left and then see the end of input; closing the read end makes the pending and
// every later write fail, so that a writer never waits for a reader that has gone.
class Pipe {
 public:
  explicit Pipe(std::size_t capacity);

  WriteCloser& WriteEnd() { return writeEnd_; }
  Reader& ReadEnd() { return readEnd_; }
  void CloseRead();

 private:
  core::Status write(std::string_view data);
  void closeWrite();
  core::Result<std::size_t> read(std::span<char> buffer);

  class WriteEndImpl : public WriteCloser {
   public:
    explicit WriteEndImpl(Pipe& pipe) : pipe_(pipe) {}
    core::Status Write(std::string_view data) override { return pipe_.write(data); }
    core::Status Close() override {
      pipe_.closeWrite();
      return {};
    }

   private:
    Pipe& pipe_;
  };

  class ReadEndImpl : public Reader {
   public:
    explicit ReadEndImpl(Pipe& pipe) : pipe_(pipe) {}
    core::Result<std::size_t> Read(std::span<char> buffer) override { return pipe_.read(buffer); }

   private:
    Pipe& pipe_;
  };

  std::mutex mutex_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::vector<char> ring_;
  std::size_t start_ = 0;  // first unread byte
  std::size_t size_ = 0;   // unread bytes
  bool writeClosed_ = false;
  bool readClosed_ = false;
  WriteEndImpl writeEnd_{*this};
  ReadEndImpl readEnd_{*this};
};

}  // namespace brenvik::ssh
