#include <gtest/gtest.h>

#include "core/file.h"
#include "os/env.h"
#include "os/platform.h"
#include "os/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::os {
namespace {

TEST(ProcessWindows, CommandLinesReachTheInterpreterAsOneArgument) {
  // The hook runner's way: "cmd" "/C" <line>, the line quoted by the usual rules.
  auto echoed = RunCaptured(ShellCommand("echo one two&& echo three"));
  ASSERT_TRUE(echoed) << echoed.error().Message();
  EXPECT_EQ(echoed->out, "one two\r\nthree\r\n");

  auto failed = RunCaptured(ShellCommand("exit 3"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "exit status 3");
}

TEST(ProcessWindows, BothOutputsAreCapturedAndInputIsEmpty) {
  auto both = RunCaptured(ShellCommand("echo out& echo err 1>&2& more"));
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->out, "out\r\n");
  EXPECT_EQ(both->err, "err \r\n");
}

TEST(ProcessWindows, ProgramsAreFoundOnThePathOnlyNeverInTheWorkingDirectory) {
  testing::TempDir dir;
  // A program of the project's own, named like the one asked for, must not be picked up.
  std::filesystem::copy_file(std::filesystem::path(Getenv("WINDIR")) / "system32" / "cmd.exe",
                             dir / "hostname.exe");
  const testing::ScopedCwd cwd(dir.path());
  const testing::ScopedEnv path("PATH", dir.path().string() + "\\nothing");

  auto missing = RunCaptured({"hostname"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "exec: \"hostname\": executable file not found in %PATH%");

  const testing::ScopedEnv onPath("PATH", dir.path().string());
  auto found = RunCaptured({"hostname", "/C", "echo found"});
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->out, "found\r\n");
}

TEST(EnvWindows, TheHomeIsTheUserProfileAndValuesKeepTheirCharacters) {
  const testing::ScopedEnv profile("USERPROFILE", "C:\\Users\\Zoë Ødegård");
  auto home = HomeDir();
  ASSERT_TRUE(home);
  EXPECT_EQ(*home, "C:\\Users\\Zoë Ødegård");

  const testing::ScopedEnv none("USERPROFILE", std::nullopt);
  EXPECT_FALSE(LookupEnv("USERPROFILE"));
  ASSERT_FALSE(HomeDir());
  EXPECT_EQ(HomeDir().error().Message(), "%userprofile% is not defined");
  EXPECT_FALSE(HostName().empty());
}

}  // namespace
}  // namespace brenvik::os
