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

// The gzip members of a stream, each decompressed; fails the test unless each member starts with
// zlib's header (no name, no time stamp, no extra flags, Unix), has a valid CRC-32 and length,
// and is followed only by the next.
inline std::vector<std::string> gunzipMembers(const std::string& gz) {
  std::vector<std::string> members;
  std::size_t at = 0;
  while (at < gz.size()) {
    EXPECT_EQ(gz.substr(at, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10))
        << "member " << members.size();
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data() + at));
    z.avail_in = static_cast<uInt>(gz.size() - at);
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END) << "member " << members.size();
    if (rc != Z_STREAM_END) break;
    at = gz.size() - z.avail_in;
    members.push_back(std::move(out));
  }
  EXPECT_FALSE(members.empty());
  return members;
}

// The whole stream decompressed, as gzip -d gives it.
inline std::string gunzip(const std::string& gz) {
  std::string out;
  for (const std::string& member : gunzipMembers(gz)) out += member;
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
