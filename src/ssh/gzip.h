#pragma once

#include <memory>

#include "ssh/streams.h"

namespace brenvik::ssh {

// Compresses the stream written into it into one gzip member, written to the writer it was made
// with. Finish writes the member's trailer; it does not close that writer.
class Compressor : public Writer {
 public:
  virtual core::Status Finish() = 0;
};

// DEFLATE at level 6 on one thread; the header holds no file name and no time stamp. Output
// reaches `out` in chunks of 256 KiB (and a shorter last one).
std::unique_ptr<Compressor> NewGzipCompressor(Writer& out);

}  // namespace brenvik::ssh
