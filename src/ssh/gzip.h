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

// Both compressors write the same header (no file name, no time stamp, zlib's extra flags and
// operating system) and DEFLATE at zlib's level 6.
inline constexpr int kGzipLevel = 6;
inline constexpr int kGzipMemLevel = 8;

// One thread. Output reaches `out` in chunks of 256 KiB (and a shorter last one).
std::unique_ptr<Compressor> NewGzipCompressor(Writer& out);

// `workers` threads: the input is cut into blocks of 128 KiB, each deflated on a worker with the
// 32 KiB before it as dictionary and ended on a byte boundary (the last one with the final
// block), so that the blocks laid end to end form one DEFLATE stream; the CRC-32s of the blocks
// are combined for the trailer. At most two blocks per worker and two more are held, so memory
// stays flat; a Write waits for the oldest block when all are taken. Compressed blocks reach
// `out` in order, written by the thread that calls Write and Finish.
std::unique_ptr<Compressor> NewParallelGzipCompressor(Writer& out, unsigned workers);

// The compressor for `threads` threads: the single-thread one for 1 (or 0), else the parallel one.
std::unique_ptr<Compressor> NewCompressor(Writer& out, unsigned threads);

// A thread per core, as the standard library counts them (0 when it cannot tell).
unsigned CompressionThreads();

}  // namespace brenvik::ssh
