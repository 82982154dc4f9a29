#pragma once

// The compressors of whole blocks behind the gzip stream of gzip.h: zlib's, and libdeflate's,
// about twice as fast at the same level and ratio but unable to stream, which is why every block
// is compressed on its own.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace brenvik::ssh {

// The library that compresses the blocks.
enum class Deflater { Zlib, Libdeflate };

// libdeflate where it can be loaded, else zlib; an error when neither can.
core::Result<Deflater> FastestDeflater();

// One per thread: its state is reused from one block to the next.
class BlockDeflater {
 public:
  virtual ~BlockDeflater() = default;
  // Appends to `out` the complete raw DEFLATE stream of `in` (its last block marked final) and
  // returns the CRC-32 of `in`.
  virtual core::Result<std::uint32_t> Deflate(std::string_view in, std::vector<char>& out) = 0;
};

// Each fails when its library cannot be loaded; libdeflate always does in the Windows build, which
// goes without it.
core::Result<std::unique_ptr<BlockDeflater>> NewZlibDeflater();
core::Result<std::unique_ptr<BlockDeflater>> NewLibdeflateDeflater();

}  // namespace brenvik::ssh
