#include "ssh/block_deflater.h"
#include "ssh/libraries.h"

// The Windows build links its libraries statically and does not build libdeflate: its blocks are
// compressed with zlib.

namespace brenvik::ssh {

core::Result<Deflater> FastestDeflater() {
  if (auto loaded = LoadZlib(); !loaded) return core::Fail(loaded.error());
  return Deflater::Zlib;
}

core::Result<std::unique_ptr<BlockDeflater>> NewLibdeflateDeflater() {
  return core::Fail(core::Error("libdeflate absente de cette version"));
}

}  // namespace brenvik::ssh
