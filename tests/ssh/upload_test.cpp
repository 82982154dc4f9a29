// The upload against a real OpenSSH server and the server's own tar.

#include "ssh/upload.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/text.h"
#include "ssh_test_env.h"
#include "tree_fixture.h"
#include "upload_terminal.h"

namespace brenvik::ssh {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Adds a local temporary tree as the upload source, on top of a client already connected to the
// sandbox server.
class UploadTest : public ConnectedTest {
 protected:
  testing::TempDir local;
};

// The remote path holds an apostrophe, so shell quoting is exercised. The files created beforehand
// show the upload overwrites public/index.html but leaves keep.txt in place.
TEST_F(UploadTest, UnpacksTheTreeIntoTheRemoteDirectory) {
  makeSiteTree(local.path());
  const fs::path remote = fs::path(server.workDir()) / "it's" / "site";
  ASSERT_TRUE(
      client->Run("mkdir -p " + core::ShellQuote(remote.string()) + " && cd " +
                  core::ShellQuote(remote.string()) +
                  " && echo kept > keep.txt && mkdir public && echo old > public/index.html"));

  auto uploaded = client->UploadDir(local.path().string(), remote.string());
  ASSERT_TRUE(uploaded) << uploaded.error().Message();

  for (const char* file : {"public/.env.example", "public/index.html", "lib/node_modules/a.js",
                           "café/crème brûlée.txt", "assets/blob.bin", "bin/run.sh"}) {
    EXPECT_EQ(testing::ReadFile(remote / file), testing::ReadFile(local / file)) << file;
  }
  const std::string longName = "long/" + std::string(150, 'n');
  EXPECT_EQ(testing::ReadFile(remote / longName), "long name\n");
  // The executable bit set on run.sh must survive the transfer.
  EXPECT_EQ(fs::status(remote / "bin" / "run.sh").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Links are recreated as links with their targets as written, including one that points outside
  // the tree.
  EXPECT_EQ(fs::read_symlink(remote / "home.html"), "public/index.html");
  EXPECT_EQ(fs::read_symlink(remote / "escape"), "../../etc");
  EXPECT_EQ(testing::ReadFile(remote / "keep.txt"), "kept\n");
  // symlink_status is used so that a link left behind would still count as present.
  for (const char* absent : {".git", "node_modules", ".env", ".brenvik.yml", "src/.env"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(remote / absent))) << absent;
  }
  for (const char* empty : {"empty", "nested/empty"}) {
    EXPECT_TRUE(fs::is_directory(remote / empty) && fs::is_empty(remote / empty)) << empty;
  }
}

// Standard error sent to `fd` for as long as the object lives.
class StderrTo {
 public:
  // Keeps a duplicate of the original stderr so the destructor can put it back after dup2.
  explicit StderrTo(int fd) : saved_(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;
  ~StderrTo() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Progress goes to stderr when it is a terminal, and nothing to stdout. "3,0 Mo" comes mostly from
// blob.bin. The 9 files are the two in public, a.js, the accented and long-named files, blob.bin,
// run.sh and the two links.
TEST_F(UploadTest, ProgressOnATerminalIsOneLineErasedAtTheEnd) {
  makeSiteTree(local.path());
  TerminalCapture terminal;
  ::testing::internal::CaptureStdout();
  core::Status uploaded;
  {
    StderrTo redirected(terminal.Fd());
    uploaded = client->UploadDir(local.path().string(), server.workDir() + "/site");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(uploaded) << uploaded.error().Message();
  const std::string shown = terminal.OutputSoFar();
  EXPECT_THAT(shown, StartsWith("\r    "));
  EXPECT_THAT(shown, HasSubstr(" / 3,0 Mo · "));
  EXPECT_THAT(shown, HasSubstr(" / 9 fichiers"));  // src/.env is a secret, left out
  EXPECT_THAT(shown, EndsWith("\r\x1b[K"));
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}

// Two ways to silence progress: turning it off while stderr is still a terminal, and stderr being
// a regular file.
TEST_F(UploadTest, NoProgressWhenTurnedOffOrWhenStandardErrorIsNotATerminal) {
  makeSiteTree(local.path());
  {
    TerminalCapture terminal;
    client->SetUploadProgress(false);
    {
      StderrTo redirected(terminal.Fd());
      ASSERT_TRUE(client->UploadDir(local.path().string(), server.workDir() + "/plain"));
    }
    EXPECT_EQ(terminal.OutputSoFar(), "");
    client->SetUploadProgress(true);
  }
  testing::TempDir logs;
  const int file = ::open((logs / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  {
    StderrTo redirected(file);
    ASSERT_TRUE(client->UploadDir(local.path().string(), server.workDir() + "/redirected"));
  }
  ::close(file);
  EXPECT_EQ(testing::ReadFile(logs / "stderr"), "");
}

// Even with nothing to send, the nested remote directory a/b is created.
TEST_F(UploadTest, EmptyTreeStillCreatesTheRemoteDirectory) {
  const fs::path remote = fs::path(server.workDir()) / "a" / "b";
  ASSERT_TRUE(client->UploadDir(local.path().string(), remote.string()));
  EXPECT_TRUE(fs::is_directory(remote));
  EXPECT_TRUE(fs::is_empty(remote));
}

// A missing path gives a "lecture assets locaux" error that stays recognisable as not-found. A
// regular file gives a "n'est pas un répertoire" error instead.
TEST_F(UploadTest, LocalPathMustBeAReadableDirectory) {
  const std::string missing = (local / "missing").string();
  auto absent = client->UploadDir(missing, server.workDir());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Message(),
            "lecture assets locaux : stat " + missing + ": no such file or directory");
  EXPECT_TRUE(core::IsNotFound(absent.error()));

  testing::WriteFile(local / "file", "x");
  auto file = client->UploadDir((local / "file").string(), server.workDir());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(),
            "assets locaux : " + (local / "file").string() + " n'est pas un répertoire");
}

// Small enough to be wholly written before the server fails, and large enough to be cut short.
class RemoteFailureTest : public UploadTest, public ::testing::WithParamInterface<std::size_t> {};

// The remote parent is a plain file, so mkdir fails with status 1. Its output follows the status
// in the message, and the ExitError stays reachable in the chain.
TEST_P(RemoteFailureTest, MkdirFailureIsReportedWithItsOutput) {
  testing::WriteFile(local / "data.bin", randomBytes(GetParam(), 2));
  testing::WriteFile(fs::path(server.workDir()) / "plain-file", "x");
  const std::string remote = server.workDir() + "/plain-file/site";
  auto failed = client->UploadDir(local.path().string(), remote);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              StartsWith("upload assets vers " + remote + " : Process exited with status 1\n" +
                         "mkdir: cannot create directory"));
  ASSERT_NE(core::Find<ExitError>(failed.error()), nullptr);
}

// A mode-555 directory lets tar start but not create files, giving status 2 and tar's "Cannot
// open" output.
TEST_P(RemoteFailureTest, TarFailureIsReportedWithItsOutput) {
  testing::WriteFile(local / "data.bin", randomBytes(GetParam(), 3));
  const std::string remote = server.workDir() + "/read-only";
  ASSERT_TRUE(client->Run("mkdir " + core::ShellQuote(remote) + " && chmod 555 " +
                          core::ShellQuote(remote)));
  auto failed = client->UploadDir(local.path().string(), remote);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              StartsWith("upload assets vers " + remote + " : Process exited with status 2\n"));
  EXPECT_THAT(failed.error().Message(), HasSubstr("Cannot open: Permission denied"));
}

// The two sizes cover a tree sent in full before the failure and one whose upload is cut short.
INSTANTIATE_TEST_SUITE_P(Sizes, RemoteFailureTest, ::testing::Values(10'000, 20'000'000));

// Root is skipped because it could read the file anyway. The local open failure is reported as an
// archive error rather than whatever the server says.
TEST_F(UploadTest, UnreadableLocalFileWinsOverTheRemoteError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testing::WriteFile(local / "a.txt", "a");
  testing::WriteFile(local / "secret.txt", "s");
  fs::permissions(local / "secret.txt", fs::perms::none);
  const std::string remote = server.workDir() + "/site";
  auto failed = client->UploadDir(local.path().string(), remote);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "archive assets : open " + (local / "secret.txt").string() + ": permission denied");
}

// Sixteen 4 MB random files make the upload last long enough. The killer stops the server once the
// first file appears remotely. `done` lets it give up if the upload ends first. Only the prefix is
// checked, since the cause text depends on when the server died.
TEST_F(UploadTest, ServerKilledMidwayEndsWithAnError) {
  for (int i = 0; i < 16; ++i) {
    testing::WriteFile(local / fmt::format("part{:02}.bin", i), randomBytes(4'000'000, 10 + i));
  }
  const fs::path remote = fs::path(server.workDir()) / "site";
  std::atomic<bool> done = false;
  std::thread killer([&] {
    while (!done && !fs::exists(remote / "part00.bin")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.stop();
  });
  auto failed = client->UploadDir(local.path().string(), remote.string());
  done = true;
  killer.join();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(),
              StartsWith("upload assets vers " + remote.string() + " : "));
}

}  // namespace
}  // namespace brenvik::ssh
