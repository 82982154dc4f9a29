#pragma once

// A writer that keeps the stream in memory, and the stream decompressed back.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ssh/pipe.h"
#include "ssh/streams.h"

namespace brenvik::ssh {

// The parallel compressor's block.
inline constexpr std::size_t kBlock = 128 * 1024;

class MemoryWriter : public WriteCloser {
 public:
  explicit MemoryWriter(std::size_t failAfter = SIZE_MAX) : failAfter_(failAfter) {}
  core::Status Write(std::string_view data) override {
    if (bytes.size() + data.size() > failAfter_) {
      return core::Fail(core::Error::WithPayload("plus de lecteur", PipeClosed{}));
    }
    bytes.append(data);
    return {};
  }
  core::Status Close() override {
    ++closed;
    return {};
  }
  std::string bytes;
  int closed = 0;

 private:
  std::size_t failAfter_;
};

// The whole gzip stream decompressed; fails the test unless it is exactly one member, with a
// valid CRC-32 and length.
inline std::string gunzip(const std::string& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buffer[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the first gzip member";
  inflateEnd(&z);
  return out;
}

// Text that compresses like source code: words of a small vocabulary on short lines.
inline std::string sourceText(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> words(2000);
  for (std::string& word : words) {
    const std::size_t length = 2 + generator() % 10;
    for (std::size_t i = 0; i < length; ++i) word += static_cast<char>('a' + generator() % 26);
  }
  std::string text;
  while (text.size() < size) {
    text += words[generator() % words.size()];
    text += generator() % 8 == 0 ? ";\n" : " ";
  }
  text.resize(size);
  return text;
}

}  // namespace brenvik::ssh
