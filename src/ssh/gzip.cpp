/*
 * Chooses the block size for each DEFLATE library and the worker count, clamped between one and
 * four threads.
 */
#include "ssh/gzip.h"

#include <algorithm>
#include <thread>

namespace brenvik::ssh {

constexpr unsigned kMaxCompressionThreads = 4;

std::size_t GzipBlockSize(Deflater library) {
  return library == Deflater::Libdeflate ? 256 * 1024 : 1024 * 1024;
}

unsigned CompressionThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxCompressionThreads);
}

}  // namespace brenvik::ssh
