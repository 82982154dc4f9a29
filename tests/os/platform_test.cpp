/*
 * Checks how a command becomes an argument list for each platform, and how an argument list is
 * joined into one Windows command line. The shell and browser tests compare the exact argv chosen
 * per platform. The quoting test traces backslashes and double quotes through the joining.
 */
#include "os/platform.h"

#include <gtest/gtest.h>

namespace brenvik::os {
namespace {

using Argv = std::vector<std::string>;

TEST(ShellCommand, HandsTheLineUnchangedToThePlatformsInterpreter) {
  const std::string line = "npm run build && echo \"done\" > 'out file'";
  EXPECT_EQ(ShellCommand(line, Platform::Unix), (Argv{"/bin/sh", "-c", line}));
  EXPECT_EQ(ShellCommand(line, Platform::MacOS), (Argv{"/bin/sh", "-c", line}));
  EXPECT_EQ(ShellCommand(line, Platform::Windows), (Argv{"cmd", "/C", line}));
  // With no platform given, the current one, kThisPlatform, is used.
  EXPECT_EQ(ShellCommand(line), ShellCommand(line, kThisPlatform));
}

TEST(BrowserCommand, UsesEachPlatformsOpener) {
  const std::string url = "https://example.test/client/developer";
  EXPECT_EQ(BrowserCommand(url, Platform::Unix), (Argv{"xdg-open", url}));
  EXPECT_EQ(BrowserCommand(url, Platform::MacOS), (Argv{"open", url}));
  EXPECT_EQ(BrowserCommand(url, Platform::Windows), (Argv{"cmd", "/c", "start", url}));
}

TEST(WindowsCommandLine, QuotesEachArgumentByTheUsualRules) {
  const struct {
    Argv argv;
    std::string line;
  } cases[] = {
      {{"cmd", "/C", "npm run build"}, R"(cmd /C "npm run build")"},
      {{"cmd", "/C", "npm"}, "cmd /C npm"},
      {{"cmd", "/C", ""}, R"(cmd /C "")"},
      {{"a\tb"}, "\"a\tb\""},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(x"y)"}, R"(x\"y)"},
      {{R"(C:\dir\file)"}, R"(C:\dir\file)"},
      {{R"(C:\my dir\)"}, R"("C:\my dir\\")"},
      {{R"(C:\my dir\\)"}, R"("C:\my dir\\\\")"},
      {{R"(a\"b)"}, R"(a\\\"b)"},
      {{R"(a\\"b c)"}, R"("a\\\\\"b c")"},
      {{R"(a\b c)"}, R"("a\b c")"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.argv), c.line) << c.line;
}

}  // namespace
}  // namespace brenvik::os
