/*
 * Exercises Pipe, a bounded buffer with one write end and one read end shared between threads.
 * Bytes must arrive in order even when writes are larger than the buffer. After the write end is
 * closed, the reader gets what was left and then the end. Closing the read end releases a blocked
 * writer with a PipeClosed error.
 */
#include "ssh/pipe.h"

#include <gtest/gtest.h>

#include <thread>

namespace brenvik::ssh {
namespace {

// Reads until an error or a zero-length read, which the tests take as the end of the stream, and
// returns everything gathered.
std::string drain(Reader& reader, std::size_t chunk) {
  std::string out;
  std::vector<char> buffer(chunk);
  for (;;) {
    auto n = reader.Read(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

TEST(PipeTest, BytesCrossInOrderThroughASmallBuffer) {
  std::string data;
  for (int i = 0; data.size() < 1'000'000; ++i) data += std::to_string(i) + ",";
  Pipe pipe(4096);
  std::thread writer([&] {
    // Writes of 7919 bytes go through a 4096-byte buffer and are read back 3001 bytes at a time,
    // so the chunk boundaries never line up.
    for (std::size_t i = 0; i < data.size(); i += 7919) {
      ASSERT_TRUE(pipe.WriteEnd().Write(std::string_view(data).substr(i, 7919)));
    }
    ASSERT_TRUE(pipe.WriteEnd().Close());
  });
  EXPECT_EQ(drain(pipe.ReadEnd(), 3001), data);
  writer.join();
}

TEST(PipeTest, ReaderSeesWhatIsLeftThenTheEnd) {
  Pipe pipe(100);
  ASSERT_TRUE(pipe.WriteEnd().Write("abc"));
  ASSERT_TRUE(pipe.WriteEnd().Close());
  EXPECT_EQ(drain(pipe.ReadEnd(), 2), "abc");
}

TEST(PipeTest, ClosingTheReadEndReleasesABlockedWriter) {
  Pipe pipe(10);
  core::Status blocked;
  std::thread writer([&] { blocked = pipe.WriteEnd().Write(std::string(1000, 'x')); });
  char first[5];
  // Only 5 bytes are taken, so the 1000-byte write, at ten bytes of room, is still blocked when
  // the read end is closed.
  ASSERT_EQ(pipe.ReadEnd().Read(first).value_or(0), 5u);
  pipe.CloseRead();
  writer.join();
  ASSERT_FALSE(blocked);
  EXPECT_NE(core::Find<PipeClosed>(blocked.error()), nullptr);
  // Once the read end is closed, every later write fails too, not just the one that was blocked.
  EXPECT_FALSE(pipe.WriteEnd().Write("later"));
}

}  // namespace
}  // namespace brenvik::ssh
