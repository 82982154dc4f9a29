// The compressors, single-thread and parallel: one valid gzip member whatever the cut of the
// input, close to zlib's own output in size, flat in memory, and stopped by the writer's failure.

#include "ssh/gzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive_fixture.h"
#include "tree_fixture.h"

namespace brenvik::ssh {
namespace {


struct CompressorCase {
  std::string name;
  std::function<std::unique_ptr<Compressor>(Writer&)> make;
};

std::vector<CompressorCase> compressors() {
  std::vector<CompressorCase> cases = {{"single thread", NewGzipCompressor}};
  for (unsigned workers : {1u, 2u, 3u, 8u}) {
    cases.push_back({std::to_string(workers) + " workers",
                     [workers](Writer& out) { return NewParallelGzipCompressor(out, workers); }});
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

TEST(GzipTest, EveryCompressorRoundTripsEveryCutOfTheInput) {
  const std::string text = sourceText(1'500'000, 1);
  const struct {
    std::string name;
    std::string input;
  } inputs[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"one window", sourceText(32 * 1024, 2)},
      {"a block less one byte", sourceText(kBlock - 1, 3)},
      {"one block", sourceText(kBlock, 4)},
      {"a block and one byte", sourceText(kBlock + 1, 5)},
      {"text", text},
      {"incompressible", randomBytes(700'000, 6)},
      {"mixed", text.substr(0, 300'000) + randomBytes(300'000, 7) + text.substr(0, 300'000)},
  };
  for (const auto& compressor : compressors()) {
    for (const auto& [name, input] : inputs) {
      for (std::size_t piece : {std::size_t{0}, std::size_t{7919}}) {
        SCOPED_TRACE(compressor.name + ", " + name + ", pieces of " + std::to_string(piece));
        const std::string gz = compress(compressor, input, piece);
        EXPECT_EQ(gunzip(gz), input);
        // zlib's header: no name, no time stamp, no extra flags, Unix.
        EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
      }
    }
  }
}

TEST(GzipTest, ParallelOutputIsAsSmallAsZlibsWithinAFraction) {
  const std::string text = sourceText(4'000'000, 8);
  const auto cases = compressors();
  const std::size_t single = compress(cases[0], text, 0).size();
  for (std::size_t i = 1; i < cases.size(); ++i) {
    const std::size_t parallel = compress(cases[i], text, 65536).size();
    // Blocks that start without the window before them would cost several percent.
    EXPECT_LT(static_cast<double>(parallel), static_cast<double>(single) * 1.005) << cases[i].name;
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

TEST(GzipTest, ParallelCompressorHoldsAFewBlocksWhateverTheInputSize) {
  const std::string chunk = randomBytes(1 << 16, 9);  // comes out as large as it went in
  std::size_t given = 0;
  LagWriter out(given);
  auto gz = NewParallelGzipCompressor(out, 4);
  for (int i = 0; i < 512; ++i) {
    given += chunk.size();
    ASSERT_TRUE(gz->Write(chunk));
  }
  ASSERT_TRUE(gz->Finish());
  // Ten blocks in the ring and one being filled: a small part of the 32 MiB given.
  EXPECT_LE(out.maxLag, 16 * kBlock);
}

TEST(GzipTest, AWriterFailureStopsTheCompressorWithThatError) {
  const std::string input = randomBytes(4'000'000, 10);
  for (const auto& compressor : compressors()) {
    SCOPED_TRACE(compressor.name);
    MemoryWriter out(1'000'000);
    auto gz = compressor.make(out);
    core::Status written;
    for (std::size_t at = 0; at < input.size() && written; at += 65536) {
      written = gz->Write(std::string_view(input).substr(at, 65536));
    }
    if (written) written = gz->Finish();
    ASSERT_FALSE(written);
    EXPECT_NE(core::Find<PipeClosed>(written.error()), nullptr);
    EXPECT_LE(out.bytes.size(), 1'000'000u);
  }
}

}  // namespace
}  // namespace brenvik::ssh
