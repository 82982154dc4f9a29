#include "ssh/gzip.h"

#include <optional>
#include <thread>
#include <vector>

#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // the largest window, with a gzip wrapper
constexpr std::size_t kChunk = 256 * 1024;

class GzipCompressor : public Compressor {
 public:
  explicit GzipCompressor(Writer& out) : out_(out), buffer_(kChunk) {
    if (auto loaded = LoadZlib(); !loaded) {
      failure_ = loaded.error();
      return;
    }
    ready_ = zlib().deflateInit2_(&stream_, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kGzipMemLevel,
                                  Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))) == Z_OK;
    if (!ready_) failure_ = core::Error("compression gzip impossible à initialiser");
    resetOutput();
  }
  GzipCompressor(const GzipCompressor&) = delete;
  GzipCompressor& operator=(const GzipCompressor&) = delete;
  ~GzipCompressor() override {
    if (ready_) zlib().deflateEnd(&stream_);
  }

  core::Status Write(std::string_view data) override {
    while (!data.empty()) {
      // zlib counts in 32-bit units.
      const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      stream_.avail_in = static_cast<uInt>(n);
      if (auto done = deflateAll(Z_NO_FLUSH); !done) return done;
      data.remove_prefix(n);
    }
    return {};
  }

  core::Status Finish() override {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    if (auto done = deflateAll(Z_FINISH); !done) return done;
    return flushOutput();
  }

 private:
  core::Status deflateAll(int flush) {
    if (!ready_) return core::Fail(*failure_);
    for (;;) {
      const int rc = zlib().deflate(&stream_, flush);
      if (rc == Z_STREAM_ERROR) return core::Fail(core::Error("compression gzip : erreur interne"));
      if (stream_.avail_out == 0) {
        if (auto flushed = flushOutput(); !flushed) return flushed;
        continue;
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : stream_.avail_in == 0) return {};
    }
  }

  core::Status flushOutput() {
    const std::size_t used = buffer_.size() - stream_.avail_out;
    if (used == 0) return {};
    auto written = out_.Write(std::string_view(buffer_.data(), used));
    resetOutput();
    return written;
  }

  void resetOutput() {
    stream_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream_.avail_out = static_cast<uInt>(buffer_.size());
  }

  Writer& out_;
  std::vector<char> buffer_;
  z_stream stream_{};
  bool ready_ = false;
  std::optional<core::Error> failure_;
};

}  // namespace

std::unique_ptr<Compressor> NewGzipCompressor(Writer& out) {
  return std::make_unique<GzipCompressor>(out);
}

std::unique_ptr<Compressor> NewCompressor(Writer& out, unsigned threads) {
  if (threads <= 1) return NewGzipCompressor(out);
  return NewParallelGzipCompressor(out, threads);
}

unsigned CompressionThreads() { return std::thread::hardware_concurrency(); }

}  // namespace brenvik::ssh
