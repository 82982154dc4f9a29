// The gzip tar stream, read back byte by byte.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <utility>

#include "archive_fixture.h"
#include "ssh/pipe.h"
#include "ssh/upload.h"
#include "tree_fixture.h"

namespace brenvik::ssh {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One parsed tar entry, taken from the fixed offsets of a ustar header. The pax records of an 'x'
// header just before it are kept in pax, and its path replaces name.
struct TarEntry {
  char type = 0;
  std::string name;  // the pax path when there is one
  std::string link;
  std::uint64_t size = 0;
  unsigned mode = 0;
  std::int64_t mtime = 0;
  std::string content;
  std::string pax;  // the records of a pax header in front, if any
};

// Skips every character that is not an octal digit, so padding zeros and NUL or space terminators
// are ignored. For example, "0000755\0" gives 493, which is 0755.
std::uint64_t octal(std::string_view field) {
  std::uint64_t v = 0;
  for (char c : field) {
    if (c >= '0' && c <= '7') v = v * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// If the field has no NUL, find returns npos and substr keeps the whole field, as with a name that
// fills all 100 bytes.
std::string cString(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

// A pax record reads "length key=value\n". The leading space anchors the match just past the
// length, and the value runs to the newline. A missing key and an empty value both give "".
std::string paxValue(const std::string& records, const std::string& key) {
  const std::string marker = " " + key + "=";
  const auto at = records.find(marker);
  if (at == std::string::npos) return "";
  const auto start = at + marker.size();
  return records.substr(start, records.find('\n', start) - start);
}

// Walks the stream in 512-byte blocks. Each header's size says how much content follows, padded to
// a whole block. An 'x' header's records are applied to the next entry only, then cleared.
std::vector<TarEntry> readTar(const std::string& tar) {
  std::vector<TarEntry> entries;
  std::string pax;
  std::size_t pos = 0;
  while (pos + 512 <= tar.size()) {
    const std::string_view header(tar.data() + pos, 512);
    // An all-zero block marks the end of the archive.
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    // The literal is split so that "\0" and "00" stay three bytes, NUL '0' '0'. Written as one
    // literal, they would merge into the single escape \000.
    EXPECT_EQ(header.substr(257, 8), std::string_view("ustar\0"
                                                      "00",
                                                      8));
    TarEntry entry;
    // The type flag: '0' is a file, '2' a symbolic link, '5' a directory and 'x' a pax extended
    // header.
    entry.type = header[156];
    entry.size = octal(header.substr(124, 12));
    entry.mode = static_cast<unsigned>(octal(header.substr(100, 8)));
    entry.mtime = static_cast<std::int64_t>(octal(header.substr(136, 12)));
    entry.link = cString(header.substr(157, 100));
    const std::string prefix = cString(header.substr(345, 155));
    // ustar stores a long path as a prefix at offset 345 plus a name at offset 0, joined here with
    // '/'.
    entry.name = (prefix.empty() ? "" : prefix + "/") + cString(header.substr(0, 100));
    entry.content = tar.substr(pos + 512, entry.size);
    // Content is rounded up to whole blocks. A size of 0 advances 512 bytes, and sizes 10 and 512
    // both advance 1024.
    pos += 512 + (entry.size + 511) / 512 * 512;
    // A pax header is not an entry of its own, so it is not pushed.
    if (entry.type == 'x') {
      pax = entry.content;
      continue;
    }
    entry.pax = pax;
    // A pax path overrides the ustar name, which could not hold it.
    if (const std::string path = paxValue(pax, "path"); !path.empty()) entry.name = path;
    pax.clear();
    entries.push_back(entry);
  }
  // Only the end-of-archive blocks follow.
  EXPECT_GE(tar.size() - pos, 1024u);
  EXPECT_EQ(tar.find_first_not_of('\0', pos), std::string::npos);
  return entries;
}

std::vector<std::string> names(const std::vector<TarEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Throws rather than returning a dangling reference, so the test fails with the missing name.
const TarEntry& find(const std::vector<TarEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

class ArchiveTest : public ::testing::Test {
 protected:
  // Archives all of root, checks for success and exactly one Close, then decompresses every gzip
  // member and parses the tar inside.
  std::vector<TarEntry> archive() {
    MemoryWriter out;
    auto written = writeGzipTar(out, root.path().string());
    EXPECT_TRUE(written) << written.error().Message();
    EXPECT_EQ(out.closed, 1);
    return readTar(gunzip(out.bytes));
  }
  testing::TempDir root;
};

// A directory that holds something is made by the files it holds: only empty ones have an
// entry of their own.
TEST_F(ArchiveTest, FilesLinksAndEmptyDirectoriesInLexicalOrderWithoutExcludedNames) {
  makeSiteTree(root.path());
  fs::create_symlink("public", root / "publiclink");
  // The expected list holds neither secrets/.env (here a directory) nor secrets/.env.local, nor
  // secrets/ itself, while public/.env.example stays.
  fs::create_directories(root / "secrets" / ".env");
  testing::WriteFile(root / "secrets" / ".env.local", "S=1");
  // A mode other than the default shows that the empty directory's entry carries its own
  // permission bits.
  fs::permissions(root / "nested" / "empty", fs::perms(0750));
  const auto entries = archive();
  EXPECT_THAT(
      names(entries),
      ElementsAre("assets/blob.bin", "bin/run.sh", "café/crème brûlée.txt", "empty/", "escape",
                  "home.html", "lib/node_modules/a.js", "long/" + std::string(150, 'n'),
                  "nested/empty/", "public/.env.example", "public/index.html", "publiclink"));
  EXPECT_EQ(find(entries, "nested/empty/").type, '5');
  EXPECT_EQ(find(entries, "nested/empty/").mode, 0750u);
}

TEST_F(ArchiveTest, HeadersAreUstarUnlessANameNeedsPax) {
  makeSiteTree(root.path());
  // The first timespec is the access time, left unchanged by UTIME_OMIT. The second sets the
  // modification time to 1'700'000'000 s plus 0.7 s.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 700'000'000}};
  utimensat(AT_FDCWD, (root / "bin" / "run.sh").c_str(), times, 0);
  const timespec earlier[2] = {{0, UTIME_OMIT}, {1'600'000'000, 200'000'000}};
  utimensat(AT_FDCWD, (root / "public" / "index.html").c_str(), earlier, 0);
  const auto entries = archive();

  const TarEntry& script = find(entries, "bin/run.sh");
  EXPECT_EQ(script.type, '0');
  EXPECT_THAT(script.pax, IsEmpty());
  EXPECT_EQ(script.mode, 0755u);
  // The 0.7 s fraction moves the time to the next second, while below the 0.2 s fraction is
  // dropped.
  EXPECT_EQ(script.mtime, 1'700'000'001);
  EXPECT_EQ(script.content, "#!/bin/sh\n");
  EXPECT_EQ(find(entries, "public/index.html").mtime, 1'600'000'000);

  const TarEntry& blob = find(entries, "assets/blob.bin");
  EXPECT_THAT(blob.pax, IsEmpty());
  EXPECT_EQ(blob.content, testing::ReadFile(root / "assets" / "blob.bin"));

  // Both names need pax. The first is not ASCII. The second is 155 characters, and its last
  // component alone is 150, too long for the 100-byte name field, so no prefix split fits.
  for (const std::string& name :
       {std::string("café/crème brûlée.txt"), "long/" + std::string(150, 'n')}) {
    const TarEntry& entry = find(entries, name);
    EXPECT_EQ(paxValue(entry.pax, "path"), name);
    // With no hdrcharset record, pax takes the path as UTF-8.
    EXPECT_EQ(paxValue(entry.pax, "hdrcharset"), "") << "names are written as UTF-8";
    EXPECT_EQ(entry.type, '0');
  }
}

TEST_F(ArchiveTest, SymbolicLinksAreStoredAsLinksAndNeverFollowed) {
  testing::WriteFile(root / "outside" / "secret", "s");
  testing::WriteFile(root / "site" / "index.html", "i");
  fs::create_symlink("../outside", root / "site" / "up");
  fs::create_symlink("/etc/passwd", root / "site" / "passwd");
  testing::TempDir top;
  // top/build is itself a link to root/site, so the archive holds the contents of site.
  fs::create_symlink((root / "site").string(), top / "build");

  MemoryWriter out;
  // The uploaded directory itself may be a link.
  ASSERT_TRUE(writeGzipTar(out, (top / "build").string()));
  const auto entries = readTar(gunzip(out.bytes));
  // outside/secret is absent: "up" is stored as a link, and the walk does not enter its target.
  EXPECT_THAT(names(entries), ElementsAre("index.html", "passwd", "up"));
  EXPECT_EQ(find(entries, "up").type, '2');
  EXPECT_EQ(find(entries, "up").link, "../outside");
  EXPECT_EQ(find(entries, "passwd").link, "/etc/passwd");
  // A link entry carries no content, only its target in the link field.
  EXPECT_EQ(find(entries, "passwd").size, 0u);
}

// The progress line's total and its counters, against what the archive holds.
TEST_F(ArchiveTest, MeasureAndCountersAgreeWithTheArchive) {
  makeSiteTree(root.path());
  const std::atomic<bool> stop = false;
  auto measured = measureTree(root.path().string(), stop);
  ASSERT_TRUE(measured) << measured.error().Message();
  ArchiveCounters counters;
  MemoryWriter out;
  // Two compression threads, with counters that the writer fills as it copies.
  ASSERT_TRUE(writeGzipTar(out, root.path().string(), {2, &counters}));
  const auto entries = readTar(gunzip(out.bytes));
  std::uint64_t content = 0, files = 0;
  for (const auto& entry : entries) {
    content += entry.content.size();
    if (entry.type != '5') ++files;  // directories are not counted as files
  }
  EXPECT_EQ(measured->files, files);
  EXPECT_EQ(measured->bytes, content);
  EXPECT_EQ(counters.files, files);
  EXPECT_EQ(counters.bytes, content);

  const std::atomic<bool> stopped = true;
  EXPECT_FALSE(measureTree(root.path().string(), stopped));
}

TEST_F(ArchiveTest, GzipWithoutNameOrTimestamp) {
  testing::WriteFile(root / "a.txt", std::string(100'000, 'a'));
  MemoryWriter out;
  ASSERT_TRUE(writeGzipTar(out, root.path().string()));
  ASSERT_GE(out.bytes.size(), 10u);
  // gzip magic and the deflate method. Byte 3 holds the flags, and bytes 4 to 7 the modification
  // time.
  EXPECT_EQ(out.bytes.substr(0, 3), "\x1f\x8b\x08");
  EXPECT_EQ(out.bytes[3], 0) << "no flags: no file name, no comment";
  EXPECT_EQ(out.bytes.substr(4, 4), std::string(4, '\0')) << "no modification time";
  EXPECT_LT(out.bytes.size(), 2'000u) << "compressed";
  EXPECT_THAT(names(readTar(gunzip(out.bytes))), ElementsAre("a.txt"));
}

// An empty tree still gives a valid stream: only the end blocks, which readTar checks.
TEST_F(ArchiveTest, EmptyTreeGivesAnArchiveWithoutEntries) { EXPECT_THAT(archive(), IsEmpty()); }

TEST_F(ArchiveTest, WriterFailureStopsTheWalkAndStillClosesTheWriter) {
  testing::WriteFile(root / "big.bin", randomBytes(3'000'000, 4));
  MemoryWriter out(1'000'000);
  auto failed = writeGzipTar(out, root.path().string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "plus de lecteur");
  EXPECT_NE(core::Find<PipeClosed>(failed.error()), nullptr);
  EXPECT_EQ(out.closed, 1);
}

// Runs `change` once, when the first compressed bytes arrive: with one compression thread, by
// then the walk has measured the files and the archive is in the middle of copying the first one
// if that is longer than the blocks the compressor holds.
class ChangingWriter : public MemoryWriter {
 public:
  explicit ChangingWriter(std::function<void()> change) : change_(std::move(change)) {}
  // std::exchange clears change_ before the call, so change runs on the first Write only.
  core::Status Write(std::string_view data) override {
    if (change_) std::exchange(change_, nullptr)();
    return MemoryWriter::Write(data);
  }

 private:
  std::function<void()> change_;
};

TEST_F(ArchiveTest, AFileWhoseSizeChangesWhileArchivedFailsTheArchive) {
  const fs::path file = root / "build.js";
  const struct {
    std::function<void()> change;
    std::string failure;
  } cases[] = {
      {[&] { std::ofstream(file, std::ios::app) << "one more line\n"; },
       "fichier agrandi pendant l'archivage"},
      {[&] { fs::resize_file(file, 1); }, "fichier raccourci pendant l'archivage"},
  };
  for (const auto& c : cases) {
    // Eight compressor blocks of incompressible data keep the copy of this file running when
    // change fires.
    testing::WriteFile(file, randomBytes(8 * GzipBlockSize(Deflater::Zlib), 5));
    ChangingWriter out(c.change);
    auto failed = writeGzipTar(out, root.path().string(),
                               {.compressionThreads = 1, .library = Deflater::Zlib});
    ASSERT_FALSE(failed) << c.failure;
    // The error names the file, then " : ", then what changed.
    EXPECT_EQ(failed.error().Message(), file.string() + " : " + c.failure);
    EXPECT_EQ(out.closed, 1);
  }
}

TEST_F(ArchiveTest, UnreadableDirectoryStopsTheWalkWithAWellFormedStream) {
  // root reads the directory whatever its permissions, so the failure could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  testing::WriteFile(root / "a.txt", "a");
  testing::WriteFile(root / "b" / "c.txt", "c");
  fs::permissions(root / "b", fs::perms::none);
  MemoryWriter out;
  auto failed = writeGzipTar(out, root.path().string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "open " + (root / "b").string() + ": permission denied");
  EXPECT_EQ(out.closed, 1);
  EXPECT_THAT(names(readTar(gunzip(out.bytes))), ElementsAre("a.txt"));
}

}  // namespace
}  // namespace brenvik::ssh
