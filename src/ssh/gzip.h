#pragma once

#include <cstddef>
#include <memory>

#include "ssh/block_deflater.h"
#include "ssh/streams.h"

namespace brenvik::ssh {

// Compresses the stream written into it into gzip, written to the writer it was made with.
// Finish writes what is left; it does not close that writer.
class Compressor : public Writer {
 public:
  virtual core::Status Finish() = 0;
};

// Every member has zlib's header (no file name, no time stamp, no extra flags, operating system
// Unix) and DEFLATE at level 6, zlib's or libdeflate's.
inline constexpr int kGzipLevel = 6;
inline constexpr int kGzipMemLevel = 8;

// The input is cut into blocks of GzipBlockSize bytes, each compressed on one of `workers` threads
// into a gzip member of its own (empty input gives one empty member). Members laid end to end are
// one stream to gzip and to GNU, BusyBox and bsd tar, which read on after a member's end. At most
// two blocks per worker and two more are held, so memory stays flat; a Write waits for the oldest
// block when all are taken. Members reach `out` in order, written by the thread that calls Write
// and Finish.
std::unique_ptr<Compressor> NewGzipCompressor(Writer& out, unsigned workers, Deflater library);

// A block starts without the 32 KiB before it, which costs ratio, the less the longer the block;
// short blocks keep the stream flowing in small steps and compress faster (they stay in the
// caches). libdeflate's 256 KiB come out no larger than zlib's single stream (2 % smaller on the
// benchmark's site); zlib takes 1 MiB to stay within 1 % of it.
std::size_t GzipBlockSize(Deflater library);

// One per core as the standard library counts them (1 when it cannot tell), at most 4: four
// libdeflate threads already make more than one SSH channel carries.
unsigned CompressionThreads();

}  // namespace brenvik::ssh
