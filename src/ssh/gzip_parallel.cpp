// The parallel compressor of gzip.h.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ssh/gzip.h"

namespace brenvik::ssh {

namespace {

// What zlib writes in front of a member at level 6 on Unix: magic, DEFLATE, no flags, no time
// stamp, no extra flags, operating system 3.
constexpr std::string_view kHeader{"\x1f\x8b\x08\0\0\0\0\0\0\x03", 10};

core::Result<std::unique_ptr<BlockDeflater>> newDeflater(Deflater library) {
  return library == Deflater::Libdeflate ? NewLibdeflateDeflater() : NewZlibDeflater();
}

void appendLittleEndian(std::vector<char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

// A slice of the input and the gzip member a worker made of it. Both vectors keep their capacity
// from one use of the block to the next.
struct Block {
  std::vector<char> input;
  std::vector<char> member;
  std::optional<core::Error> failure;
  bool done = false;
};

core::Status deflateMember(BlockDeflater& deflater, Block& block) {
  block.member.assign(kHeader.begin(), kHeader.end());
  auto crc =
      deflater.Deflate(std::string_view(block.input.data(), block.input.size()), block.member);
  if (!crc) return core::Fail(crc.error());
  appendLittleEndian(block.member, *crc);
  appendLittleEndian(block.member, static_cast<std::uint32_t>(block.input.size()));
  return {};
}

class ParallelGzipCompressor : public Compressor {
 public:
  ParallelGzipCompressor(Writer& out, unsigned workers, Deflater library)
      : out_(out), blockSize_(GzipBlockSize(library)), blocks_(2 * workers + 2) {
    std::vector<std::unique_ptr<BlockDeflater>> deflaters;
    for (unsigned i = 0; i < workers; ++i) {
      auto deflater = newDeflater(library);
      if (!deflater) {
        failure_ = deflater.error();
        return;
      }
      deflaters.push_back(std::move(*deflater));
    }
    for (auto& deflater : deflaters) {
      workers_.emplace_back([this, d = std::move(deflater)] { work(*d); });
    }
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
      std::vector<char>& input = filling().input;
      const std::size_t n = std::min(data.size(), blockSize_ - input.size());
      input.insert(input.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      data.remove_prefix(n);
      if (input.size() == blockSize_) submitFull();
    }
    if (failure_) return core::Fail(*failure_);
    return {};
  }

  core::Status Finish() override {
    // A last empty block adds nothing, unless it is the whole stream.
    if (!failure_ && (!filling().input.empty() || submitted_ == 0)) submit();
    while (written_ < submitted_ && !failure_) writeOldest();
    if (failure_) return core::Fail(*failure_);
    return {};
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
    submit();
    writeFinished();
    while (submitted_ - written_ == blocks_.size() && !failure_) writeOldest();
    if (!failure_) filling().input.clear();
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
    if (auto written = out_.Write(std::string_view(block.member.data(), block.member.size()));
        !written) {
      failure_ = written.error();
      return;
    }
    ++written_;
  }

  void work(BlockDeflater& deflater) {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
      if (stopping_) return;
      Block& block = blocks_[taken_++ % blocks_.size()];
      lock.unlock();
      auto deflated = deflateMember(deflater, block);
      lock.lock();
      if (!deflated) block.failure = deflated.error();
      block.done = true;
      finished_.notify_one();
    }
  }

  Writer& out_;
  const std::size_t blockSize_;
  std::vector<Block> blocks_;  // a ring: block number n lives in blocks_[n % size]
  std::vector<std::thread> workers_;

  // Only the writing thread uses these.
  std::size_t written_ = 0;  // blocks written to `out_`
  std::optional<core::Error> failure_;

  std::mutex mutex_;  // guards what follows and each block's `done` and `failure`
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::size_t submitted_ = 0;  // blocks handed to the workers; only the writing thread changes it
  std::size_t taken_ = 0;      // blocks taken by a worker
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<Compressor> NewGzipCompressor(Writer& out, unsigned workers, Deflater library) {
  return std::make_unique<ParallelGzipCompressor>(out, std::max(workers, 1u), library);
}

}  // namespace brenvik::ssh
