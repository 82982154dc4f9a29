#include "core/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace brenvik::core {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { previousUmask_ = ::umask(022); }
  void TearDown() override { ::umask(previousUmask_); }

  TempDir dir_;
  mode_t previousUmask_ = 0;
};

TEST_F(FileTest, MissingFilesAreNotFoundWithGoStyleTexts) {
  const std::string missing = (dir_ / "absent").string();
  auto read = core::ReadFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(IsNotFound(read.error()));

  auto removed = RemoveFile(missing);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Message(), "remove " + missing + ": no such file or directory");
  EXPECT_TRUE(IsNotFound(removed.error()));

  auto directory = core::ReadFile(dir_.path().string());
  ASSERT_FALSE(directory);
  EXPECT_FALSE(IsNotFound(directory.error()));
  EXPECT_EQ(directory.error().Message(), "read " + dir_.path().string() + ": is a directory");
}

TEST_F(FileTest, NewFilesGetTheGivenModeAndExistingOnesKeepTheirsUnlessReplaced) {
  const auto fresh = dir_ / "fresh";
  ASSERT_TRUE(WriteFileAtomic(fresh.string(), "one", 0600));
  EXPECT_EQ(ReadFile(fresh), "one");
  EXPECT_EQ(testing::FileMode(fresh), 0600u);

  const auto shared = dir_ / "shared";
  WriteFile(shared, "old content that is longer");
  ::chmod(shared.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomic(shared.string(), "new", 0600));
  EXPECT_EQ(ReadFile(shared), "new");
  EXPECT_EQ(testing::FileMode(shared), 0640u);
  // A file holding a secret gets its mode, whatever it had.
  ASSERT_TRUE(WriteFileAtomic(shared.string(), "token", 0600, ExistingMode::Replace));
  EXPECT_EQ(ReadFile(shared), "token");
  EXPECT_EQ(testing::FileMode(shared), 0600u);

  // umask applies to new files only, as it would to a plain create.
  ::umask(077);
  const auto masked = dir_ / "masked";
  ASSERT_TRUE(WriteFileAtomic(masked.string(), "", 0644));
  EXPECT_EQ(testing::FileMode(masked), 0600u);
  EXPECT_EQ(entries(dir_.path()), (std::vector<std::string>{"fresh", "masked", "shared"}));
}

TEST_F(FileTest, WritingThroughASymbolicLinkReplacesItsTarget) {
  const auto target = dir_ / "real.json";
  const auto link = dir_ / "link.json";
  WriteFile(target, "old");
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(WriteFileAtomic(link.string(), "new", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(FileTest, AWriteThatRunsOutOfSpaceLeavesTheOldFileWhole) {
  const auto path = dir_ / "config.json";
  WriteFile(path, "precious settings");
  // A file size limit makes write() fail part-way, as a full disk would.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  auto* previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto written = WriteFileAtomic(path.string(), std::string(4096, 'x'), 0600);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), "write " + path.string() + ": file too large");
  EXPECT_EQ(ReadFile(path), "precious settings");
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"config.json"});
}

TEST_F(FileTest, WritingOverADirectoryFails) {
  const auto path = dir_ / "taken";
  std::filesystem::create_directory(path);
  auto written = WriteFileAtomic(path.string(), "x", 0600);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), "open " + path.string() + ": is a directory");
}

TEST_F(FileTest, MkdirAllCreatesParentsWithTheModeAndAcceptsExistingDirectories) {
  const auto deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(MkdirAll(deep.string() + "/", 0700));
  EXPECT_EQ(testing::FileMode(dir_ / "a"), 0700u);
  EXPECT_EQ(testing::FileMode(deep), 0700u);
  EXPECT_TRUE(MkdirAll(deep.string(), 0755));
  EXPECT_EQ(testing::FileMode(deep), 0700u);

  WriteFile(dir_ / "file", "");
  auto blocked = MkdirAll((dir_ / "file" / "sub").string(), 0700);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Message(), "mkdir " + (dir_ / "file").string() + ": not a directory");
}

TEST(Path, ExistsFollowsLinksAndJoinCleans) {
  TempDir dir;
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(Exists((dir / "dangling").string()));
  EXPECT_TRUE(Exists(dir.path().string()));

  EXPECT_EQ(JoinPath("/home/me/.brenvik/", "config.json"), "/home/me/.brenvik/config.json");
  EXPECT_EQ(JoinPath("/tmp//x/../y", "id_ed25519"), "/tmp/y/id_ed25519");
  EXPECT_EQ(JoinPath("", ".brenvik"), ".brenvik");
  EXPECT_EQ(JoinPath("./conf", "a"), "conf/a");
}

}  // namespace
}  // namespace brenvik::core
