// brenvik.1 as the build wrote it (share/ beside the program): it must tell what --help tells.
#include "support/man_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/command.h"
#include "cmd/command_tree.h"

namespace brenvik {
namespace {

using testing::Squeezed;

const std::filesystem::path kPage =
    std::filesystem::path(BRENVIK_BINARY).parent_path() / "share/man/man1/brenvik.1";

// The flag as the page shows it: "-e, --env string Environnement cible ... (default ...)".
std::string flagEntry(const cli::Flag& flag) {
  return (flag.shorthand.empty() ? "" : "-" + flag.shorthand + ", ") + "--" + flag.name +
         (flag.type == cli::FlagType::String ? " string " : " ") + cli::UsageWithDefault(flag);
}

TEST(ManPageTest, TellsEveryCommandFlagAndHelpTextOfTheTree) {
  const testing::RunResult shown = testing::ShowManPage(kPage);
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "") << "man's warnings";
  const std::string text = Squeezed(shown.out);

  // The tree as the program runs it, with the help and completion commands every run adds.
  const auto root = cmd::NewRootCommand();
  root->SetOut([](std::string_view) {});
  ASSERT_TRUE(root->Execute({"--help"}));
  std::vector<std::string> expected;
  const std::function<void(cli::Command&)> walk = [&](cli::Command& command) {
    for (const std::string& usage : command.UsageLines()) expected.push_back(usage);
    expected.push_back(command.Long.empty() ? command.Short : command.Long);
    if (!command.Example.empty()) expected.push_back(command.Example);
    for (const cli::Flag* flag : command.LocalFlags()) expected.push_back(flagEntry(*flag));
    for (cli::Command* child : command.AvailableCommands()) walk(*child);
  };
  walk(*root);
  for (const std::string& part : expected) {
    EXPECT_NE(text.find(Squeezed(part)), std::string::npos) << part;
  }

  for (const std::string section : {"FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_NE(shown.out.find("\n" + section + "\n"), std::string::npos) << section;
  }
  for (const std::string variable :
       {"BRENVIK_CONFIG_DIR", "BRENVIK_DOWNLOAD_BASE", "CI", "NO_COLOR", "CLICOLOR"}) {
    EXPECT_NE(shown.out.find("\n       " + variable), std::string::npos) << variable;
  }
}

}  // namespace
}  // namespace brenvik
