/*
 * Exercises the command tree used by the CLI: picking a subcommand from arguments, parsing flags,
 * reporting errors, printing version and help, and shell completion. Tree builds a root with a
 * persistent flag and a version, and adds subcommands whose Run records the command path,
 * positional words and flag values into runs. Output written through SetOut collects into out, so
 * each test can check both what ran and what was printed. Execute walks the words to a command,
 * merges its local and inherited flags, then runs it, prints help or version, or returns a parser
 * error without running anything.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

namespace brenvik::cli {
namespace {

// A small tree of the shape programs build: a root with a persistent flag and a version,
// commands with flags, a nested command, a hidden one.
class Tree {
 public:
  // Children are built by command() and handed to AddCommand, which returns a reference to the
  // stored child. deploy keeps a raw pointer into the tree, valid as long as root_ lives.
  Tree() {
    root_ = std::make_unique<Command>();
    root_->Use = "app";
    root_->Short = "App does things";
    root_->Long = "App does things.\nIt does them well.";
    root_->Version = "2.3.4";
    root_->PersistentFlags().Bool("quiet", "", false, "Say less");
    // Help, version and completion output goes to this sink instead of stdout, collected into out.
    root_->SetOut([this](std::string_view text) { out += text; });

    deploy = &root_->AddCommand(command("deploy", "Deploy the project"));
    deploy->Example = "  app deploy\n  app deploy --env staging";
    deploy->Flags().String("env", "e", "production", "Target environment");
    deploy->Flags().Bool("yes", "y", false, "Do not ask");
    Command& setup = deploy->AddCommand(command("setup", "First deploy"));
    setup.Flags().String("env", "e", "production", "Target environment");
    Command& login = root_->AddCommand(command("login", "Sign in"));
    login.Flags().String("token", "", "", "API token");
    root_->AddCommand(command("logout", "Sign out"));
    root_->AddCommand(command("status", "Show the status"));
    // Hidden keeps secret runnable (see the "secret" case) while leaving it out of help,
    // suggestions and completion.
    root_->AddCommand(command("secret", "Hidden command")).Hidden = true;
  }

  core::Status Execute(const std::vector<std::string>& args) { return root_->Execute(args); }
  Command& root() { return *root_; }

  std::string out;
  // What each run saw: command path, its words, and its flags.
  std::vector<std::string> runs;
  Command* deploy = nullptr;

 private:
  std::unique_ptr<Command> command(std::string use, std::string shortText) {
    auto c = std::make_unique<Command>();
    c->Use = std::move(use);
    c->Short = std::move(shortText);
    // The recorded line reads "<path> [word;word;] env=... yes quiet". Each part appears only when
    // the command can resolve that flag: env on deploy and setup, yes on deploy, quiet everywhere
    // through the root's persistent set.
    c->Run = [this](Command& self, const std::vector<std::string>& args) -> core::Status {
      std::string seen = self.CommandPath() + " [";
      for (const auto& a : args) seen += a + ";";
      seen += "]";
      if (auto env = self.Flags().GetString("env")) seen += " env=" + *env;
      if (auto yes = self.Flags().GetBool("yes")) seen += *yes ? " yes" : "";
      // value_or(false) turns a lookup error into "not quiet". quiet is inherited by every
      // subcommand, so the lookup is not expected to fail.
      if (self.Flags().GetBool("quiet").value_or(false)) seen += " quiet";
      runs.push_back(seen);
      return {};
    };
    return c;
  }

  std::unique_ptr<Command> root_;
};

// Notable rows: flags may come before the command name ("--env qa deploy") and still bind to it.
// "--" ends flag parsing, so "setup" becomes a word. "deploy" right after --token is consumed as
// the token's value.
TEST(Execute, PicksTheCommandAndHandsItItsFlagsAndWords) {
  const struct {
    std::vector<std::string> args;
    std::string run;
  } cases[] = {
      {{"deploy"}, "app deploy [] env=production"},
      {{"deploy", "extra", "words"}, "app deploy [extra;words;] env=production"},
      {{"deploy", "-y", "--env", "qa"}, "app deploy [] env=qa yes"},
      {{"--quiet", "deploy"}, "app deploy [] env=production quiet"},
      {{"deploy", "--quiet"}, "app deploy [] env=production quiet"},
      {{"--env", "qa", "deploy"}, "app deploy [] env=qa"},
      {{"deploy", "setup", "-e", "qa", "x"}, "app deploy setup [x;] env=qa"},
      {{"deploy", "--", "setup"}, "app deploy [setup;] env=production"},
      {{"login", "--token", "deploy"}, "app login []"},
      {{"status", "nope"}, "app status [nope;]"},
      {{"secret"}, "app secret []"},
  };
  for (const auto& c : cases) {
    Tree tree;
    ASSERT_TRUE(tree.Execute(c.args)) << c.run;
    ASSERT_EQ(tree.runs.size(), 1u) << c.run;
    EXPECT_EQ(tree.runs[0], c.run);
    // Run writes nothing to out, so any output here would come from the parser printing help or
    // usage.
    EXPECT_EQ(tree.out, "");
  }
}

// Suggestions come from a case-insensitive near match or a prefix, as "lo" shows with two
// candidates. Hidden commands are never suggested. --version and -v exist only on the root.
TEST(Execute, ReportsParserErrorsWithoutRunningAnything) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"nope"}, R"(unknown command "nope" for "app")"},
      {{"--quiet", "nope", "deploy"}, R"(unknown command "nope" for "app")"},
      {{"deplo"}, "unknown command \"deplo\" for \"app\"\n\nDid you mean this?\n\tdeploy\n"},
      {{"DEPLOYY"}, "unknown command \"DEPLOYY\" for \"app\"\n\nDid you mean this?\n\tdeploy\n"},
      {{"lo"}, "unknown command \"lo\" for \"app\"\n\nDid you mean this?\n\tlogin\n\tlogout\n"},
      {{"logn"}, "unknown command \"logn\" for \"app\"\n\nDid you mean this?\n\tlogin\n"},
      {{"sta"}, "unknown command \"sta\" for \"app\"\n\nDid you mean this?\n\tstatus\n"},
      {{"hlp"}, "unknown command \"hlp\" for \"app\"\n\nDid you mean this?\n\thelp\n"},
      {{"secre"}, R"(unknown command "secre" for "app")"},
      {{"--nope"}, "unknown flag: --nope"},
      {{"deploy", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"deploy", "--env"}, "flag needs an argument: --env"},
      {{"deploy", "setup", "-e"}, "flag needs an argument: 'e' in -e"},
      {{"deploy", "--version"}, "unknown flag: --version"},
      {{"deploy", "-v"}, "unknown shorthand flag: 'v' in -v"},
      {{"--quiet=loud"},
       R"(invalid argument "loud" for "--quiet" flag: strconv.ParseBool: parsing "loud": invalid syntax)"},
      {{"help", "nope"}, R"(unknown command "nope" for "app")"},
  };
  for (const auto& c : cases) {
    Tree tree;
    const core::Status st = tree.Execute(c.args);
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().Message(), c.message);
    EXPECT_TRUE(tree.runs.empty());
    EXPECT_EQ(tree.out, "");
  }
}

// The error from Run comes back with its message and cause chain intact, with no extra prefix
// added by Execute.
TEST(Execute, ReturnsTheRunOperationsErrorUntouched) {
  Tree tree;
  tree.deploy->Run = [](Command&, const std::vector<std::string>&) -> core::Status {
    return core::Fail(core::Wrap(core::Error("exit status 1"), "déploiement : {}"));
  };
  const core::Status st = tree.Execute({"deploy"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "déploiement : exit status 1");
  ASSERT_NE(st.error().Cause(), nullptr);
}

TEST(Execute, PrintsTheVersion) {
  // Both spellings print "<use> version <Version>" and stop before any Run.
  for (const auto& flag : {"--version", "-v"}) {
    Tree tree;
    ASSERT_TRUE(tree.Execute({flag}));
    EXPECT_EQ(tree.out, "app version 2.3.4\n");
    EXPECT_TRUE(tree.runs.empty());
  }
}

// Flags() on a subcommand includes the root's persistent flags. A value set on the root's set is
// therefore visible through deploy.
TEST(Flags, AreReadAndSetByNameFromTheMergedSet) {
  Tree tree;
  Command& deploy = *tree.deploy;
  EXPECT_FALSE(deploy.Flags().GetBool("quiet").value());
  ASSERT_TRUE(tree.root().PersistentFlags().Set("quiet", "true"));
  EXPECT_TRUE(deploy.Flags().GetBool("quiet").value());

  // The hand-over pattern: set flags by name, then call the run operation directly.
  ASSERT_TRUE(deploy.Flags().Set("env", "staging"));
  ASSERT_TRUE(deploy.Flags().Set("yes", "true"));
  // Calling Run directly skips parsing, so the values set by name above are the ones seen.
  ASSERT_TRUE(deploy.Run(deploy, {}));
  ASSERT_EQ(tree.runs.size(), 1u);
  EXPECT_EQ(tree.runs[0], "app deploy [] env=staging yes quiet");
  EXPECT_EQ(deploy.Flags().GetBool("nope").error().Message(),
            "flag accessed but not defined: nope");
}

// The root uses Long as its header. It lists the built-in completion and help commands among its
// children, sorted by name and padded to one column, and leaves out the hidden secret.
const char* const kRootHelp =
    "App does things.\n"
    "It does them well.\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  deploy      Deploy the project\n"
    "  help        Help about any command\n"
    "  login       Sign in\n"
    "  logout      Sign out\n"
    "  status      Show the status\n"
    "\n"
    "Flags:\n"
    "      --quiet     Say less\n"
    "  -h, --help      help for app\n"
    "  -v, --version   version for app\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// With no Long, Short heads the text. Both usage lines appear because deploy has flags and a
// subcommand, and inherited flags are listed apart under Global Flags.
const char* const kDeployHelp =
    "Deploy the project\n"
    "\n"
    "Usage:\n"
    "  app deploy [flags]\n"
    "  app deploy [command]\n"
    "\n"
    "Examples:\n"
    "  app deploy\n"
    "  app deploy --env staging\n"
    "\n"
    "Available Commands:\n"
    "  setup  First deploy\n"
    "\n"
    "Flags:\n"
    "  -e, --env string   Target environment (default \"production\")\n"
    "  -y, --yes          Do not ask\n"
    "  -h, --help         help for deploy\n"
    "\n"
    "Global Flags:\n"
    "      --quiet   Say less\n"
    "\n"
    "Use \"app deploy [command] --help\" for more information about a command.\n";

// "-yh" groups shorthands, and the h inside the group still triggers help. Extra words after a
// command, or after help, do not change which help is shown.
TEST(Help, IsPrintedForEveryWayOfAskingAndNothingRuns) {
  const struct {
    std::vector<std::string> args;
    const char* help;
  } cases[] = {
      {{}, kRootHelp},
      {{"--help"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"deploy", "--help"}, kDeployHelp},
      {{"deploy", "extra", "--help"}, kDeployHelp},
      {{"deploy", "-yh"}, kDeployHelp},
      {{"help", "deploy"}, kDeployHelp},
      {{"help", "deploy", "extra"}, kDeployHelp},
  };
  for (const auto& c : cases) {
    Tree tree;
    ASSERT_TRUE(tree.Execute(c.args));
    EXPECT_EQ(tree.out, c.help);
    EXPECT_TRUE(tree.runs.empty());
  }
}

// A leaf command gets only the "[flags]" usage line and no closing "Use ... --help" hint.
TEST(Help, DescribesLeafAndBuiltInCommands) {
  Tree tree;
  ASSERT_TRUE(tree.Execute({"help", "deploy", "setup"}));
  EXPECT_EQ(tree.out,
            "First deploy\n"
            "\n"
            "Usage:\n"
            "  app deploy setup [flags]\n"
            "\n"
            "Flags:\n"
            "  -e, --env string   Target environment (default \"production\")\n"
            "  -h, --help         help for setup\n"
            "\n"
            "Global Flags:\n"
            "      --quiet   Say less\n");

  Tree other;
  ASSERT_TRUE(other.Execute({"completion"}));
  EXPECT_NE(other.out.find("  bash        Generate the autocompletion script for bash\n"
                           "  fish        Generate the autocompletion script for fish\n"
                           "  powershell  Generate the autocompletion script for powershell\n"
                           "  zsh         Generate the autocompletion script for zsh\n"),
            std::string::npos)
      << other.out;
  EXPECT_NE(other.out.find("  -h, --help   help for completion\n"), std::string::npos);
}

// Each candidate is "name\tdescription"; the loop keeps the name only. An already given flag
// (--yes), a flag awaiting its value, and a cursor after a positional word or an unknown command
// all yield nothing.
TEST(Completion, OffersCommandsAndFlagsForTheWordUnderTheCursor) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> want;
  } cases[] = {
      {{""}, {"completion", "deploy", "help", "login", "logout", "status"}},
      {{"lo"}, {"login", "logout"}},
      {{"--quiet", "de"}, {"deploy"}},
      {{"deploy", ""}, {"setup"}},
      {{"deploy", "--"}, {"--env", "--yes", "--help", "--quiet"}},
      {{"deploy", "-"}, {"--env", "-e", "--yes", "-y", "--help", "-h", "--quiet"}},
      {{"deploy", "-y", "--e"}, {"--env"}},
      {{"deploy", "--yes", "--y"}, {}},
      {{"deploy", "--env", ""}, {}},
      {{"deploy", "-e", ""}, {}},
      {{"deploy", "-e", "qa", ""}, {"setup"}},
      {{
           "deploy",
           "--env=",
       },
       {}},
      {{"deploy", "extra", ""}, {}},
      {{"help", "d"}, {"deploy"}},
      {{"help", "deploy", ""}, {"setup"}},
      {{"completion", ""}, {"bash", "fish", "powershell", "zsh"}},
      {{"--"}, {"--quiet", "--help", "--version"}},
      {{"nope", ""}, {}},
  };
  for (const auto& c : cases) {
    Tree tree;
    std::vector<std::string> names;
    for (const auto& candidate : Complete(tree.root(), c.words)) {
      names.push_back(candidate.substr(0, candidate.find('\t')));
    }
    EXPECT_EQ(names, c.want) << c.words.front() << " … " << c.words.back();
  }
  Tree tree;
  // The tab-separated description is the command's Short text.
  EXPECT_EQ(Complete(tree.root(), {"dep"}), std::vector<std::string>{"deploy\tDeploy the project"});
}

TEST(Completion, TheShellScriptsAskTheHiddenRequestCommand) {
  Tree tree;
  // The hidden __complete command takes the words with the cursor word prefixed by ':'. A bare ':'
  // is an empty cursor word. Each candidate is printed on its own line, and flag descriptions
  // carry no default value.
  ASSERT_TRUE(tree.Execute({"__complete", "deploy", ":--e"}));
  EXPECT_EQ(tree.out, "--env\tTarget environment\n");

  Tree empty;
  ASSERT_TRUE(empty.Execute({"__complete", "deploy", ":"}));
  EXPECT_EQ(empty.out, "setup\tFirst deploy\n");

  // Each generated script mentions the program name and calls __complete to get its candidates.
  for (const auto& shell : {"bash", "zsh", "fish", "powershell"}) {
    Tree scripts;
    ASSERT_TRUE(scripts.Execute({"completion", shell}));
    EXPECT_NE(scripts.out.find("__complete"), std::string::npos) << shell;
    EXPECT_NE(scripts.out.find("app"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace brenvik::cli
