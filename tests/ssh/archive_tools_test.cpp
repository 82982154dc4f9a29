// The archive as other programs read it: gzip's own test, GNU tar, bsdtar and BusyBox's tar each
// unpack its gzip members whole and byte for byte, whichever library made them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include "archive_fixture.h"
#include "ssh/gzip.h"
#include "ssh/upload.h"
#include "support/run_binary.h"
#include "tree_fixture.h"

namespace brenvik::ssh {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

// Files of every size that matters to the compressor: empty, tiny, around a block and large,
// compressible or not; and the names and kinds of entry that matter to tar.
void makeBlockTree(const fs::path& root) {
  const std::size_t block = GzipBlockSize(Deflater::Libdeflate);
  WriteFile(root / "empty.txt", "");
  WriteFile(root / "tiny.txt", "x");
  WriteFile(root / "blocks" / "window.js", sourceText(32 * 1024, 1));
  WriteFile(root / "blocks" / "block-less-one.js", sourceText(block - 1, 2));
  WriteFile(root / "blocks" / "block.js", sourceText(block, 3));
  WriteFile(root / "blocks" / "block-and-one.js", sourceText(block + 1, 4));
  WriteFile(root / "large" / "app.js", sourceText(3'000'000, 5));
  WriteFile(root / "large" / "photo.webp", randomBytes(5'000'000, 6));
  WriteFile(root / "café" / "crème brûlée.txt", "miam\n");
  WriteFile(root / "long" / std::string(150, 'n'), "long name\n");
  WriteFile(root / "bin" / "run.sh", "#!/bin/sh\n");
  fs::permissions(root / "bin" / "run.sh", fs::perms(0755));
  fs::create_symlink("large/app.js", root / "app.js");
  // An hour back: a time rounded up to the next second would be in the future for a tar that
  // unpacks at once, and GNU tar would say so on standard error.
  const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::utimensat(AT_FDCWD, entry.path().c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW);
  }
}

// Every file and link below `root`: its permission bits, size and a hash of its content, or its
// target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const std::string content = testing::ReadFile(entry.path());
      entries[name] = fmt::format("{:o}, {} bytes, hash {:x}", testing::FileMode(entry.path()),
                                  content.size(), std::hash<std::string>{}(content));
    }
  }
  return entries;
}

TEST(ArchiveToolsTest, GzipAndThreeTarsUnpackTheMembersByteForByte) {
  testing::TempDir tree;
  makeBlockTree(tree.path());
  const auto expected = snapshot(tree.path());
  const std::vector<std::vector<std::string>> unpackers = {
      {"/usr/bin/tar", "-xzf"}, {"/usr/bin/bsdtar", "-xzf"}, {"/usr/bin/busybox", "tar", "-xzf"}};

  for (const auto& [libraryName, library] :
       {std::pair{"zlib", Deflater::Zlib}, std::pair{"libdeflate", Deflater::Libdeflate}}) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(fmt::format("{}, {} threads", libraryName, threads));
      testing::TempDir work;
      MemoryWriter out;
      ASSERT_TRUE(writeGzipTar(out, tree.path().string(),
                               {.compressionThreads = threads, .library = library}));
      EXPECT_GT(gunzipMembers(out.bytes).size(), 5u);
      const std::string archive = (work / "site.tar.gz").string();
      WriteFile(archive, out.bytes);

      const auto tested = testing::RunProgram("/usr/bin/gzip", {"-t", archive});
      EXPECT_EQ(tested.status, 0) << tested.err;
      for (const auto& unpacker : unpackers) {
        SCOPED_TRACE(unpacker[0]);
        const fs::path dest = work / "unpacked";
        fs::create_directories(dest);
        std::vector<std::string> args(unpacker.begin() + 1, unpacker.end());
        args.insert(args.end(), {archive, "-C", dest.string()});
        const auto unpacked = testing::RunProgram(unpacker[0], args);
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        EXPECT_EQ(unpacked.err, "");
        EXPECT_EQ(snapshot(dest), expected);
        fs::remove_all(dest);
      }
    }
  }
}

}  // namespace
}  // namespace brenvik::ssh
