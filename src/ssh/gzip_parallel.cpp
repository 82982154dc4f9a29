// The parallel compressor of gzip.h.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ssh/gzip.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;
constexpr std::size_t kWindowSize = 32 * 1024;  // how far back DEFLATE looks for a match
constexpr int kRawWindowBits = -15;             // the largest window, no wrapper: ours is written
// What zlib writes in front of a member at level 6 on Unix: magic, DEFLATE, no flags, no time
// stamp, no extra flags, operating system 3.
constexpr std::string_view kHeader{"\x1f\x8b\x08\0\0\0\0\0\0\x03", 10};

Bytef* bytes(char* data) { return reinterpret_cast<Bytef*>(data); }

// A slice of the input and what a worker made of it. `input` holds the window that precedes the
// slice in the stream (nothing for the first), then the slice.
struct Block {
  std::vector<char> input = std::vector<char>(kWindowSize + kBlockSize);
  std::size_t window = 0;
  std::size_t size = 0;
  bool last = false;

  std::vector<char> output = std::vector<char>(kBlockSize + kBlockSize / 8);
  std::size_t compressed = 0;
  uLong crc = 0;
  std::optional<core::Error> failure;
  bool done = false;

  char* slice() { return input.data() + window; }
};

// A raw DEFLATE stream of a worker, reset for each block.
class BlockDeflater {
 public:
  BlockDeflater() {
    ready_ = zlib().deflateInit2_(&stream_, kGzipLevel, Z_DEFLATED, kRawWindowBits, kGzipMemLevel,
                                  Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))) == Z_OK;
  }
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;
  ~BlockDeflater() {
    if (ready_) zlib().deflateEnd(&stream_);
  }

  core::Status Deflate(Block& block) {
    if (!ready_) return core::Fail(core::Error("compression gzip impossible à initialiser"));
    if (zlib().deflateReset(&stream_) != Z_OK ||
        (block.window > 0 &&
         zlib().deflateSetDictionary(&stream_, bytes(block.input.data()),
                                     static_cast<uInt>(block.window)) != Z_OK)) {
      return core::Fail(core::Error("compression gzip : erreur interne"));
    }
    stream_.next_in = bytes(block.slice());
    stream_.avail_in = static_cast<uInt>(block.size);
    // A sync flush ends the block on a byte boundary, where the next block's bits can start; the
    // last block ends the stream.
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    block.compressed = 0;
    for (;;) {
      stream_.next_out = bytes(block.output.data() + block.compressed);
      stream_.avail_out = static_cast<uInt>(block.output.size() - block.compressed);
      const int rc = zlib().deflate(&stream_, flush);
      if (rc == Z_STREAM_ERROR) return core::Fail(core::Error("compression gzip : erreur interne"));
      block.compressed = block.output.size() - stream_.avail_out;
      if (flush == Z_FINISH ? rc == Z_STREAM_END : stream_.avail_out > 0) break;
      block.output.resize(block.output.size() * 2);
    }
    block.crc = zlib().crc32(0, bytes(block.slice()), static_cast<uInt>(block.size));
    return {};
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class ParallelGzipCompressor : public Compressor {
 public:
  ParallelGzipCompressor(Writer& out, unsigned workers) : out_(out), blocks_(2 * workers + 2) {
    if (auto loaded = LoadZlib(); !loaded) {
      failure_ = loaded.error();
      return;
    }
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  }
  ParallelGzipCompressor(const ParallelGzipCompressor&) = delete;
  ParallelGzipCompressor& operator=(const ParallelGzipCompressor&) = delete;
  ~ParallelGzipCompressor() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  core::Status Write(std::string_view data) override {
    while (!data.empty() && !failure_) {
      Block& block = filling();
      const std::size_t n = std::min(data.size(), kBlockSize - block.size);
      std::memcpy(block.slice() + block.size, data.data(), n);
      block.size += n;
      data.remove_prefix(n);
      if (block.size == kBlockSize) submitFull();
    }
    if (failure_) return core::Fail(*failure_);
    return {};
  }

  core::Status Finish() override {
    if (failure_) return core::Fail(*failure_);
    filling().last = true;
    submit();
    while (written_ < submitted_ && !failure_) writeOldest();
    if (failure_) return core::Fail(*failure_);
    return writeTrailer();
  }

 private:
  // The block that Write fills: the next one to be submitted.
  Block& filling() { return blocks_[submitted_ % blocks_.size()]; }

  void submit() {
    {
      std::lock_guard lock(mutex_);
      filling().done = false;
      filling().failure.reset();
      ++submitted_;
    }
    queued_.notify_one();
  }

  // Hands the full block to the workers, writes what they have finished and readies the next
  // block, whose slot is free once the block that used it before has been written.
  void submitFull() {
    Block& full = filling();
    submit();
    writeFinished();
    while (submitted_ - written_ == blocks_.size() && !failure_) writeOldest();
    if (failure_) return;
    Block& next = filling();
    std::memcpy(next.input.data(), full.slice() + full.size - kWindowSize, kWindowSize);
    next.window = kWindowSize;
    next.size = 0;
  }

  void writeFinished() {
    while (written_ < submitted_ && !failure_) {
      Block& oldest = blocks_[written_ % blocks_.size()];
      {
        std::lock_guard lock(mutex_);
        if (!oldest.done) return;
      }
      emit(oldest);
    }
  }

  void writeOldest() {
    Block& oldest = blocks_[written_ % blocks_.size()];
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return oldest.done; });
    }
    emit(oldest);
  }

  void emit(const Block& block) {
    if (block.failure) {
      failure_ = block.failure;
      return;
    }
    if (written_ == 0) send(kHeader);
    send(std::string_view(block.output.data(), block.compressed));
    // The CRC-32 of nothing is 0, so the first block needs no case of its own.
    crc_ = zlib().crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.size));
    length_ += block.size;
    ++written_;
  }

  core::Status writeTrailer() {
    char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<char>(crc_ >> (8 * i) & 0xff);
      trailer[4 + i] = static_cast<char>(length_ >> (8 * i) & 0xff);  // the length modulo 2^32
    }
    send(std::string_view(trailer, sizeof trailer));
    if (failure_) return core::Fail(*failure_);
    return {};
  }

  void send(std::string_view data) {
    if (failure_) return;
    if (auto written = out_.Write(data); !written) failure_ = written.error();
  }

  void work() {
    BlockDeflater deflater;
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
      if (stopping_) return;
      Block& block = blocks_[taken_++ % blocks_.size()];
      lock.unlock();
      auto deflated = deflater.Deflate(block);
      lock.lock();
      if (!deflated) block.failure = deflated.error();
      block.done = true;
      finished_.notify_one();
    }
  }

  Writer& out_;
  std::vector<Block> blocks_;  // a ring: block number n lives in blocks_[n % size]
  std::vector<std::thread> workers_;

  // Only the writing thread uses these.
  std::size_t written_ = 0;  // blocks written to `out_`
  uLong crc_ = 0;
  std::uint64_t length_ = 0;
  std::optional<core::Error> failure_;

  std::mutex mutex_;  // guards what follows and each block's `done` and `failure`
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::size_t submitted_ = 0;  // blocks handed to the workers; only the writing thread changes it
  std::size_t taken_ = 0;      // blocks taken by a worker
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<Compressor> NewParallelGzipCompressor(Writer& out, unsigned workers) {
  return std::make_unique<ParallelGzipCompressor>(out, std::max(workers, 1u));
}

}  // namespace brenvik::ssh
