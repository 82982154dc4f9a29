// The manual page of a small tree, rendered by man(1) as a reader sees it.
#include "cli/man_page.h"

#include <gtest/gtest.h>

#include "support/man_page.h"
#include "support/temp_dir.h"

namespace brenvik::cli {
namespace {

using testing::ShowManPage;
using testing::Squeezed;

// The page written to a file, as man shows it.
testing::RunResult render(const std::string& page) {
  // man reads the page from a file, so the text is first written into a temporary directory.
  testing::TempDir dir;
  testing::WriteFile(dir / "app.1", page);
  return ShowManPage(dir / "app.1");
}

// Every command in the tree gets a Run that returns an empty Status; only Use and Short differ
// between them.
std::unique_ptr<Command> command(std::string use, std::string shortText) {
  auto c = std::make_unique<Command>();
  c->Use = std::move(use);
  c->Short = std::move(shortText);
  c->Run = [](Command&, const std::vector<std::string>&) -> core::Status { return {}; };
  return c;
}

TEST(ManPageTest, ShowsTheTreeAndItsTextsAsTyped) {
  auto root = command("app", "App — déploie tout");
  root->Version = "1.2.3";
  // The long text holds an apostrophe, a quoted option, a tab-indented line, a line starting with
  // a dot and a backslash. The page has to write each of them so that man prints it exactly as
  // typed.
  root->Long =
      "App met l'application en ligne.\n"
      "\n"
      "Run it as:\n"
      "  app deploy --env 'staging'\n"
      "\tapp deploy setup\n"
      ".dotfiles are kept, and C:\\temp too.";
  root->PersistentFlags().Bool("plain", "", false, "Plain output");
  Command& deploy = root->AddCommand(command("deploy", "Deploy the project"));
  deploy.Example = "  app deploy\n  app deploy --dry-run";
  deploy.Flags().String("env", "e", "production", "Target environment");
  deploy.AddCommand(command("setup", "First deploy — with a `snapshot`"));
  // The hidden command must not appear anywhere on the page, which is checked below by searching
  // for secret.
  root->AddCommand(command("secret", "Never shown")).Hidden = true;

  // The extra section is given a title, an intro and one entry, and the source text must also
  // appear on the page.
  const std::string page =
      ManPage(*root, {.source = "app 1.2.3",
                      .sections = {{.title = "EXIT STATUS",
                                    .intro = "What the program returns:",
                                    .entries = {{"2", "l'échec d'un \"rollback\""}}}}});
  const testing::RunResult shown = render(page);
  // man must exit with 0 and write nothing to stderr, where any warning about the page's markup
  // would appear.
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "") << "man's warnings";

  // The expected strings join lines with single spaces, so they are matched against the squeezed
  // text rather than the raw output.
  const std::string text = Squeezed(shown.out);
  // Dashes, quotes and accents come out as typed: an option shown by the page is copied as is.
  for (const std::string expected : {
           "NAME app - App — déploie tout SYNOPSIS app [flags] app [command]",
           "App met l'application en ligne.",
           "Run it as: app deploy --env 'staging' app deploy setup .dotfiles are kept, and "
           "C:\\temp too.",
           "app deploy app deploy [flags] app deploy [command] Deploy the project Examples: app "
           "deploy app deploy --dry-run Flags: -e, --env string Target environment (default "
           "\"production\") -h, --help help for deploy",
           "app deploy setup app deploy setup [flags] First deploy — with a `snapshot`",
           "app help app help [command] [flags]",
           "OPTIONS --plain Plain output -h, --help help for app -v, --version version for app",
           "EXIT STATUS What the program returns: 2 l'échec d'un \"rollback\"",
           "app 1.2.3",
       }) {
    // Besides the commands added above, the page shows a help command and -h and -v flags that the
    // tree supplies itself.
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << shown.out;
  }
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // Indented lines stay lines of their own.
  EXPECT_NE(shown.out.find("app deploy --env 'staging'\n"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace brenvik::cli
