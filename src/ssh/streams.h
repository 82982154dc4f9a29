#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/error.h"

namespace brenvik::ssh {

// A source of bytes, such as the standard input fed to a remote command.
class Reader {
 public:
  virtual ~Reader() = default;
  // Fills the front of `buffer`; blocks until some bytes are there. 0 means the end of input.
  virtual core::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// A destination of bytes, such as the writer that receives a remote command's output.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual core::Status Write(std::string_view data) = 0;
};

// A writer whose reader must be told that nothing more will come.
class WriteCloser : public Writer {
 public:
  virtual core::Status Close() = 0;
};

}  // namespace brenvik::ssh
