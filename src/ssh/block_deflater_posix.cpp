// libdeflate's block deflater, the library opened on first use like those of libraries.h.

#include <libdeflate.h>

#include "os/dynamic_library.h"
#include "ssh/block_deflater.h"
#include "ssh/gzip.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

// clang-format off
#define BRENVIK_LIBDEFLATE_FUNCTIONS(X) \
  X(libdeflate_alloc_compressor) X(libdeflate_free_compressor) X(libdeflate_deflate_compress) \
  X(libdeflate_deflate_compress_bound) X(libdeflate_crc32)
// clang-format on

struct LibdeflateLibrary {
#define BRENVIK_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;
  BRENVIK_LIBDEFLATE_FUNCTIONS(BRENVIK_LIBRARY_FUNCTION)
#undef BRENVIK_LIBRARY_FUNCTION
};

// Resolves the listed names in order and returns on the first one missing; `functions` is returned
// only when every pointer has been filled.
core::Result<LibdeflateLibrary> loadLibdeflate() {
  auto library = os::DynamicLibrary::Open("libdeflate.so.0");
  if (!library) return core::Fail(library.error());
  LibdeflateLibrary functions;
#define BRENVIK_RESOLVE(name)                                               \
  if (auto resolved = library->Resolve(#name, functions.name); !resolved) { \
    return core::Fail(resolved.error());                                    \
  }
  BRENVIK_LIBDEFLATE_FUNCTIONS(BRENVIK_RESOLVE)
#undef BRENVIK_RESOLVE
  return functions;
}

// Owns the libdeflate compressor and frees it in the destructor; copying is deleted so two objects
// never free the same compressor.
class LibdeflateDeflater : public BlockDeflater {
 public:
  LibdeflateDeflater(const LibdeflateLibrary& library, libdeflate_compressor* compressor)
      : library_(library), compressor_(compressor) {}
  LibdeflateDeflater(const LibdeflateDeflater&) = delete;
  LibdeflateDeflater& operator=(const LibdeflateDeflater&) = delete;
  ~LibdeflateDeflater() override { library_.libdeflate_free_compressor(compressor_); }

  // Reserves the worst-case size libdeflate gives for `in`, compresses into it, then shrinks to
  // what was written: with 100 bytes already in `out`, a bound of 70,000 and 30,000 written, `out`
  // ends at 30,100 bytes. The CRC is a separate pass over `in`, starting from 0.
  core::Result<std::uint32_t> Deflate(std::string_view in, std::vector<char>& out) override {
    const std::size_t start = out.size();
    const std::size_t bound = library_.libdeflate_deflate_compress_bound(compressor_, in.size());
    out.resize(start + bound);
    const std::size_t written = library_.libdeflate_deflate_compress(
        compressor_, in.data(), in.size(), out.data() + start, bound);
    // 0 only when the output does not fit, which the bound rules out.
    if (written == 0) return core::Fail(core::Error("compression gzip : erreur interne"));
    out.resize(start + written);
    return library_.libdeflate_crc32(0, in.data(), in.size());
  }

 private:
  const LibdeflateLibrary& library_;
  libdeflate_compressor* compressor_;
};

}  // namespace

// libdeflate is tried first and its load error is dropped; zlib is loaded only when libdeflate is
// missing, and its error is the one reported.
core::Result<Deflater> FastestDeflater() {
  if (os::LoadOnce<loadLibdeflate>()) return Deflater::Libdeflate;
  if (auto loaded = LoadZlib(); !loaded) return core::Fail(loaded.error());
  return Deflater::Zlib;
}

core::Result<std::unique_ptr<BlockDeflater>> NewLibdeflateDeflater() {
  auto library = os::LoadOnce<loadLibdeflate>();
  if (!library) return core::Fail(library.error());
  // The level is the one gzip.h sets, and each deflater gets a compressor of its own.
  libdeflate_compressor* compressor = (*library)->libdeflate_alloc_compressor(kGzipLevel);
  if (compressor == nullptr) {
    return core::Fail(core::Error("compression gzip impossible à initialiser"));
  }
  return std::make_unique<LibdeflateDeflater>(**library, compressor);
}

}  // namespace brenvik::ssh
