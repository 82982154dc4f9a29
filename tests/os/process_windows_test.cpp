#include <gtest/gtest.h>

#include "core/file.h"
#include "core/text.h"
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
  testing::TempDir project;
  testing::TempDir tools;
  // A project bringing its own program, named like the one asked for, must not get it run.
  testing::WriteFile(project / "probe.cmd", "@echo planted\r\n");
  testing::WriteFile(tools / "probe.cmd", "@echo found %1\r\n");
  const testing::ScopedCwd cwd(project.path());

  const testing::ScopedEnv elsewhere("PATH", (tools / "nothing").string());
  auto missing = RunCaptured({"probe"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "exec: \"probe\": executable file not found in %PATH%");

  const testing::ScopedEnv onPath("PATH", "C:\\nowhere;" + tools.path().string());
  auto found = RunCaptured({"probe", "here"});
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->out, "found here\r\n");
}

// The command interpreter that runs a batch file acts on these characters in its arguments,
// quoted or not: "main&calc" would run calc. They are refused before anything starts.
TEST(ProcessWindows, ABatchFileGetsNoArgumentItsInterpreterWouldActOn) {
  testing::TempDir tools;
  testing::WriteFile(tools / "probe.cmd", "@echo got %1\r\n");
  testing::WriteFile(tools / "ran.txt", "");
  const testing::ScopedEnv onPath("PATH", "C:\\nowhere;" + tools.path().string());
  for (const std::string argument :
       {"main&calc", "a|b", "a>b", "a<b", "a^b", "%PATH%", "!x!", "\"q\"", "(x)", "a\nb"}) {
    auto refused = RunCaptured({"probe", argument});
    ASSERT_FALSE(refused) << argument;
    EXPECT_TRUE(refused.error().Message().starts_with("argument " + core::Quote(argument) +
                                                      " refusé pour "))
        << refused.error().Message();
    EXPECT_TRUE(refused.error().Message().ends_with(
        " : un fichier de commandes (.bat, .cmd) ne reçoit pas sans risque les caractères & | < "
        "> ^ % ! \" ( ) ni les sauts de ligne"));
  }
  EXPECT_FALSE(RunInherited({"probe", "main&echo x>" + (tools / "ran.txt").string()}));
  EXPECT_EQ(testing::ReadFile(tools / "ran.txt"), "");

  auto plain = RunCaptured({"probe", "feature/login v2"});
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->out, "got \"feature/login v2\"\r\n");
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
