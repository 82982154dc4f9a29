// `brenvik` alone, where no dashboard opens: nobody at the terminal (help, settings unread) or
// nobody logged in (a warning).
#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "user_home.h"

namespace brenvik {
namespace {

using testing::Env;
using testing::UserHome;

// `commandLine` run by a shell in a terminal with the user's environment and `extra`; the
// terminal's CR LF line ends turned back into line feeds.
testing::RunResult inTerminal(const UserHome& user, const std::string& commandLine,
                              const Env& extra = {}) {
  testing::RunOptions options;
  options.env = user.env();
  for (const auto& [name, value] : extra) options.env[name] = value;
  options.workDir = user.home().string();
  testing::RunResult r = testing::RunInTerminal(commandLine, options);
  std::erase(r.out, '\r');
  return r;
}

const std::string kBrenvik = BRENVIK_BINARY;
const std::string kCorrupted = "{\"token\": ";

TEST(Root, WithNobodyAtTheTerminalItPrintsTheHelpAndReadsNoSettings) {
  UserHome user;
  user.writeSettings(kCorrupted);  // read, it would give the not-logged-in warning
  const std::string help = user.run({"--help"}).out;
  ASSERT_NE(help.find("Available Commands:"), std::string::npos);

  const struct {
    std::string line;
    Env env;
  } cases[] = {
      {kBrenvik + " --plain", {}},
      {kBrenvik, {{"CI", "1"}}},
      {kBrenvik, {{"CI", "false"}}},  // any value
      {kBrenvik + " --plain=true", {{"CI", "1"}}},
  };
  for (const auto& c : cases) {
    const testing::RunResult r = inTerminal(user, c.line, c.env);
    EXPECT_EQ(r.status, 0) << c.line;
    EXPECT_EQ(r.out, help) << c.line;
  }

  const std::string file = (user.home() / "out.txt").string();
  EXPECT_EQ(inTerminal(user, kBrenvik + " > '" + file + "'").status, 0);
  EXPECT_EQ(testing::ReadFile(file), help);
  EXPECT_EQ(user.settings(), kCorrupted);
}

TEST(Root, WithNobodyLoggedInItWarnsAndSucceeds) {
  const struct {
    std::optional<std::string> settings;  // nullopt: no settings file
    Env env;
    std::string what;
  } cases[] = {
      {std::nullopt, {}, "no settings file"},
      {kCorrupted, {}, "a corrupted settings file"},
      {UserHome::Settings("", "http://127.0.0.1:9/api/v1", ""), {}, "an empty token"},
      {std::nullopt,
       {{"HOME", std::nullopt}, {"BRENVIK_CONFIG_DIR", std::nullopt}},
       "no configuration directory"},
  };
  for (const auto& c : cases) {
    UserHome user;
    if (c.settings) user.writeSettings(*c.settings);
    const testing::RunResult r = inTerminal(user, kBrenvik, c.env);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, "\x1b[93m⚠ Non connecté — lancez : brenvik login\x1b[0m\n") << c.what;
    EXPECT_EQ(user.settings(), c.settings) << c.what;
  }
}

}  // namespace
}  // namespace brenvik
