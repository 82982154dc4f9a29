// zlib's block deflater; libdeflate's is in block_deflater_posix.cpp.

#include "ssh/block_deflater.h"

#include "ssh/gzip.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

constexpr int kRawWindowBits = -15;  // the largest window, no wrapper: the member's is ours

Bytef* bytes(const char* data) { return reinterpret_cast<Bytef*>(const_cast<char*>(data)); }

// Deflates each block as a separate raw stream and returns the CRC-32 of its input; one stream
// object is reused across blocks through deflateReset.
class ZlibDeflater : public BlockDeflater {
 public:
  ZlibDeflater() = default;
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;
  // ready_ is true only after deflateInit2_ succeeded, so a failed Init frees nothing.
  ~ZlibDeflater() override {
    if (ready_) zlib().deflateEnd(&stream_);
  }

  core::Status Init() {
    ready_ = zlib().deflateInit2_(&stream_, kGzipLevel, Z_DEFLATED, kRawWindowBits, kGzipMemLevel,
                                  Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                  static_cast<int>(sizeof(z_stream))) == Z_OK;
    if (!ready_) return core::Fail(core::Error("compression gzip impossible à initialiser"));
    return {};
  }

  core::Result<std::uint32_t> Deflate(std::string_view in, std::vector<char>& out) override {
    // A block is far below zlib's 32-bit counts, and the bound lets one call finish it.
    const std::size_t start = out.size();
    const uLong bound = zlib().deflateBound(&stream_, static_cast<uLong>(in.size()));
    // Compressed bytes are appended after whatever out already holds; e.g. with 10 bytes there and
    // a bound of 1100, an avail_out of 600 left after deflate trims out to 510.
    out.resize(start + bound);
    stream_.next_in = bytes(in.data());
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = bytes(out.data() + start);
    stream_.avail_out = static_cast<uInt>(bound);
    const int rc = zlib().deflate(&stream_, Z_FINISH);
    out.resize(out.size() - stream_.avail_out);
    // The reset readies the stream for the next block; a block that did not reach Z_STREAM_END
    // fails, with out already trimmed.
    if (rc != Z_STREAM_END || zlib().deflateReset(&stream_) != Z_OK) {
      return core::Fail(core::Error("compression gzip : erreur interne"));
    }
    return static_cast<std::uint32_t>(
        zlib().crc32(0, bytes(in.data()), static_cast<uInt>(in.size())));
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

core::Result<std::unique_ptr<BlockDeflater>> NewZlibDeflater() {
  // zlib must be loaded before Init, which calls through zlib().
  if (auto loaded = LoadZlib(); !loaded) return core::Fail(loaded.error());
  auto deflater = std::make_unique<ZlibDeflater>();
  if (auto ready = deflater->Init(); !ready) return core::Fail(ready.error());
  return deflater;
}

}  // namespace brenvik::ssh
