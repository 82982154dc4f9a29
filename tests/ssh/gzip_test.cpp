// The compressor on each library: one gzip member per block whatever the cut of the input, close
// to zlib's own output in size, flat in memory, and stopped by the writer's failure.

#include "ssh/gzip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive_fixture.h"
#include "tree_fixture.h"

namespace brenvik::ssh {
namespace {

struct CompressorCase {
  std::string name;
  Deflater library;
  unsigned workers;
  std::unique_ptr<Compressor> make(Writer& out) const {
    return NewGzipCompressor(out, workers, library);
  }
};

std::vector<CompressorCase> compressors() {
  std::vector<CompressorCase> cases;
  for (const auto& [libraryName, library] :
       {std::pair{"zlib", Deflater::Zlib}, std::pair{"libdeflate", Deflater::Libdeflate}}) {
    for (unsigned workers : {1u, 3u, 8u}) {
      cases.push_back({fmt::format("{}, {} workers", libraryName, workers), library, workers});
    }
  }
  return cases;
}

// Writes `input` in pieces of `piece` bytes (all at once for 0), then finishes.
std::string compress(const CompressorCase& compressor, const std::string& input,
                     std::size_t piece) {
  MemoryWriter out;
  {
    auto gz = compressor.make(out);
    const std::size_t step = piece == 0 ? std::max<std::size_t>(input.size(), 1) : piece;
    for (std::size_t at = 0; at < input.size(); at += step) {
      EXPECT_TRUE(gz->Write(std::string_view(input).substr(at, step)));
    }
    EXPECT_TRUE(gz->Finish());
  }
  return out.bytes;
}

TEST(GzipTest, LibdeflateIsTheLibraryWhereItIsInstalled) {
  auto library = FastestDeflater();
  ASSERT_TRUE(library) << library.error().Message();
  EXPECT_EQ(*library, Deflater::Libdeflate);
}

TEST(GzipTest, EveryCompressorRoundTripsEveryCutOfTheInputAMemberPerBlock) {
  const std::string text = sourceText(2'500'000, 1);
  for (const auto& compressor : compressors()) {
    const std::size_t block = GzipBlockSize(compressor.library);
    const struct {
      std::string name;
      std::string input;
    } inputs[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"a block less one byte", sourceText(block - 1, 3)},
        {"one block", sourceText(block, 4)},
        {"a block and one byte", sourceText(block + 1, 5)},
        {"text", text},
        {"incompressible", randomBytes(1'500'000, 6)},
        {"mixed", text.substr(0, 300'000) + randomBytes(900'000, 7) + text.substr(0, 900'000)},
    };
    for (const auto& [name, input] : inputs) {
      for (std::size_t piece : {std::size_t{0}, std::size_t{7919}}) {
        SCOPED_TRACE(compressor.name + ", " + name + ", pieces of " + std::to_string(piece));
        const auto members = gunzipMembers(compress(compressor, input, piece));
        std::string output;
        for (std::size_t i = 0; i < members.size(); ++i) {
          // Every member but the last holds a whole block.
          if (i + 1 < members.size()) {
            EXPECT_EQ(members[i].size(), block) << "member " << i;
          }
          output += members[i];
        }
        EXPECT_EQ(output, input);
        EXPECT_EQ(members.size(), std::max<std::size_t>(1, (input.size() + block - 1) / block));
      }
    }
  }
}

// zlib's own gzip of `input`, as one stream.
std::size_t zlibStreamSize(const std::string& input) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, kGzipLevel, Z_DEFLATED, 15 + 16, kGzipMemLevel, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(input.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  deflateEnd(&z);
  return z.total_out;
}

TEST(GzipTest, OutputIsAsSmallAsZlibsOneStreamWithinAFraction) {
  const std::string text = sourceText(4'000'000, 8);
  const double stream = static_cast<double>(zlibStreamSize(text));
  for (const auto& compressor : compressors()) {
    const std::size_t members = compress(compressor, text, 65536).size();
    // Shorter blocks, or a lower level, would cost several percent.
    EXPECT_LT(static_cast<double>(members), stream * 1.01) << compressor.name;
  }
}

// Records, at every write of compressed bytes, how much input the compressor holds back.
class LagWriter : public Writer {
 public:
  explicit LagWriter(const std::size_t& given) : given_(given) {}
  core::Status Write(std::string_view data) override {
    received_ += data.size();
    maxLag = std::max(maxLag, given_ > received_ ? given_ - received_ : 0);
    return {};
  }
  std::size_t maxLag = 0;

 private:
  const std::size_t& given_;
  std::size_t received_ = 0;
};

TEST(GzipTest, CompressorHoldsAFewBlocksWhateverTheInputSize) {
  const std::string chunk = randomBytes(1 << 16, 9);  // comes out as large as it went in
  for (Deflater library : {Deflater::Zlib, Deflater::Libdeflate}) {
    std::size_t given = 0;
    LagWriter out(given);
    auto gz = NewGzipCompressor(out, 4, library);
    for (int i = 0; i < 512; ++i) {
      given += chunk.size();
      ASSERT_TRUE(gz->Write(chunk));
    }
    ASSERT_TRUE(gz->Finish());
    // Ten blocks in the ring and one being filled: a small part of the 32 MiB given.
    EXPECT_LE(out.maxLag, 12 * GzipBlockSize(library));
  }
}

TEST(GzipTest, AWriterFailureStopsTheCompressorWithThatError) {
  const std::string input = randomBytes(8'000'000, 10);
  for (const auto& compressor : compressors()) {
    SCOPED_TRACE(compressor.name);
    MemoryWriter out(2'500'000);  // takes two members
    auto gz = compressor.make(out);
    core::Status written;
    for (std::size_t at = 0; at < input.size() && written; at += 65536) {
      written = gz->Write(std::string_view(input).substr(at, 65536));
    }
    if (written) written = gz->Finish();
    ASSERT_FALSE(written);
    EXPECT_NE(core::Find<PipeClosed>(written.error()), nullptr);
    EXPECT_LE(out.bytes.size(), 2'500'000u);
  }
}

}  // namespace
}  // namespace brenvik::ssh
