// The built program run as a user would: exit statuses, which stream gets what, exact texts.
#include <gtest/gtest.h>

#include <string>

#include "brenvik/build_settings.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik {
namespace {

using testing::RunBrenvik;
using testing::RunOptions;
using testing::RunResult;

using Env = std::map<std::string, std::optional<std::string>>;

// Colour variables unset unless a test sets them.
RunOptions withEnv(const Env& env) {
  RunOptions options;
  // The three colour variables go in first and the caller's entries are copied over them
  // afterwards, so a test that passes CLICOLOR_FORCE replaces its unset default; any other
  // variables the caller passes are simply added.
  options.env = {
      {"NO_COLOR", std::nullopt}, {"CLICOLOR", std::nullopt}, {"CLICOLOR_FORCE", std::nullopt}};
  for (const auto& [name, value] : env) options.env[name] = value;
  return options;
}

// Standard output is a pipe.
RunResult run(const std::vector<std::string>& args, const Env& env = {}) {
  return RunBrenvik(args, withEnv(env));
}

// A shell command line with a terminal as standard streams, CI unset unless given; the
// terminal's CR LF line ends are turned back into line feeds.
RunResult inTerminal(const std::string& commandLine, Env env = {}) {
  // try_emplace inserts only when the key is missing, so a caller's CI value survives: {{"CI",
  // "true"}} stays "true", while an empty map gets CI unset.
  env.try_emplace("CI", std::nullopt);
  RunResult r = testing::RunInTerminal(commandLine, withEnv(env));
  // Every carriage return is removed, not only those before a line feed, so a CR the program
  // printed on its own would also vanish from the compared text.
  std::erase(r.out, '\r');
  return r;
}

std::string rootHelp() {
  // The first literal is made a std::string so that each following + appends text instead of doing
  // pointer arithmetic on a literal. The result is compared byte for byte, so any change to a
  // command's short text or flag help must be mirrored here.
  return std::string(
             "brenvik CLI vous permet de déployer vos applications et de gérer\n"
             "votre hébergement Brenvik directement depuis votre terminal.\n"
             "\n"
             "Commencez par vous authentifier :\n"
             "  brenvik login\n"
             "\n"
             "Ensuite, initialisez votre projet :\n"
             "  brenvik init\n"
             "\n"
             "Puis déployez :\n"
             "  brenvik deploy\n"
             "\n"
             "Pour mettre à jour le CLI :\n"
             "  brenvik update\n"
             "\n"
             "Documentation : https://") +
         settings::kDocsHost +
         "/cli\n"
         "\n"
         "Usage:\n"
         "  brenvik [flags]\n"
         "  brenvik [command]\n"
         "\n"
         "Available Commands:\n"
         "  completion  Generate the autocompletion script for the specified shell\n"
         "  deploy      Déployez votre application en production\n"
         "  help        Help about any command\n"
         "  init        Initialisez Brenvik dans votre projet (wizard interactif)\n"
         "  login       Connectez-vous avec votre token API Brenvik\n"
         "  logout      Déconnectez-vous et supprimez le token local\n"
         "  update      Met à jour le CLI vers la dernière version\n"
         "  whoami      Affichez les informations du compte connecté\n"
         "\n"
         "Flags:\n"
         "      --plain     Désactive la TUI interactive (sortie texte, pour le scripting/CI)\n"
         "  -h, --help      help for brenvik\n"
         "  -v, --version   version for brenvik\n"
         "\n"
         "Use \"brenvik [command] --help\" for more information about a command.\n";
}

// Compared whole against standard output. --plain shows under Global Flags because it is the
// root's flag, and the default of --env appears in that flag's own help line.
const char* const kDeployHelp =
    "Déployez votre application en production\n"
    "\n"
    "Usage:\n"
    "  brenvik deploy [flags]\n"
    "  brenvik deploy [command]\n"
    "\n"
    "Examples:\n"
    "  brenvik deploy\n"
    "  brenvik deploy --env staging\n"
    "\n"
    "Available Commands:\n"
    "  setup  Premier déploiement : clone du dépôt et configuration initiale\n"
    "\n"
    "Flags:\n"
    "  -e, --env string   Environnement cible (production, staging...) (default \"production\")\n"
    "      --skip-hooks   Ignorer les hooks pre/post deploy\n"
    "  -y, --yes          Ne pas demander de confirmation (CI/scripting)\n"
    "  -h, --help         help for deploy\n"
    "\n"
    "Global Flags:\n"
    "      --plain   Désactive la TUI interactive (sortie texte, pour le scripting/CI)\n"
    "\n"
    "Use \"brenvik deploy [command] --help\" for more information about a command.\n";

TEST(Brenvik, VersionOnStandardOutput) {
  // Both spellings must print the same single line, built from settings::kVersion, so the test
  // follows the version set at build time; standard error must stay empty.
  for (const auto& flag : {"--version", "-v"}) {
    const RunResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("brenvik version ") + settings::kVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Brenvik, RootHelpWhenAskedOrWhenNobodyIsThere) {
  // Each case pairs arguments with extra environment. The list covers explicit help requests, no
  // arguments, --plain alone, and CI both set and unset; with standard output a pipe, every one
  // prints the root help and exits 0.
  const struct {
    std::vector<std::string> args;
    Env env;
  } cases[] = {
      {{"--help"}, {}},
      {{"-h"}, {}},
      {{"help"}, {}},
      {{}, {}},
      {{"--plain"}, {}},
      {{}, {{"CI", "1"}}},
      {{}, {{"CI", std::nullopt}}},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, rootHelp());
    EXPECT_EQ(r.err, "");
  }
}

TEST(Brenvik, RootInATerminal) {
  // --plain or CI: the help even in a terminal, without reading any configuration.
  for (const auto& [line, env] :
       std::vector<std::pair<std::string, Env>>{{std::string(BRENVIK_BINARY) + " --plain", {}},
                                                {std::string(BRENVIK_BINARY), {{"CI", "true"}}}}) {
    // BRENVIK_BINARY is run through a shell command line, so the terminal really is the program's
    // standard output; the help must come out unchanged once CR LF has become LF.
    const RunResult r = inTerminal(line, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, rootHelp());
  }
  // Otherwise the dashboard: see root_test.cpp and dashboard_test.cpp.
}

TEST(Brenvik, DeployHelpFromEveryWayOfAsking) {
  // Five routes to the same text: both help flags, an extra word before --help, the help command,
  // and -yh, where the h bundled after -y still wins even after the global --plain.
  for (const auto& args : std::vector<std::vector<std::string>>{{"deploy", "--help"},
                                                                {"deploy", "-h"},
                                                                {"deploy", "extra", "--help"},
                                                                {"help", "deploy"},
                                                                {"--plain", "deploy", "-yh"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDeployHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Brenvik, EveryCommandHasItsTextsAndFlags) {
  // The token example is the build's token prefix followed by sixteen x characters, so the
  // expected login help tracks settings::kTokenPrefix.
  const std::string tokenExample =
      "  brenvik login --token " + std::string(settings::kTokenPrefix) + std::string(16, 'x');
  // For setup, the --env line carries no '(production, staging...)' example, which tells it apart
  // from deploy's own flag text.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{"help", "deploy", "setup"},
       {"Premier déploiement : clone du dépôt et configuration initiale\n\n",
        "  brenvik deploy setup [flags]\n",
        "  -e, --env string   Environnement cible (default \"production\")\n",
        "  -y, --yes          Ne pas demander de confirmation (CI/scripting)\n",
        "  -h, --help         help for setup\n",
        "      --plain   Désactive la TUI interactive (sortie texte, pour le scripting/CI)\n"}},
      {{"login", "--help"},
       {"Connectez-vous avec votre token API Brenvik\n\n",
        "Examples:\n  brenvik login\n  brenvik login --web\n" + tokenExample + "\n",
        "      --web            Ouvrir le panel developer dans le navigateur\n",
        "      --token string   Token API Brenvik\n", "  -h, --help           help for login\n"}},
      {{"logout", "--help"},
       {"Déconnectez-vous et supprimez le token local\n\n",
        "  -y, --yes    Ne pas demander de confirmation\n", "  -h, --help   help for logout\n"}},
      {{"whoami", "--help"},
       {"Affichez les informations du compte connecté\n\n",
        "Flags:\n  -h, --help   help for whoami\n\nGlobal Flags:\n"}},
      {{"init", "--help"},
       {"Initialisez Brenvik dans votre projet (wizard interactif)\n\n",
        "Flags:\n  -h, --help   help for init\n\nGlobal Flags:\n"}},
      {{"update", "--help"},
       {"Met à jour le CLI vers la dernière version\n\n",
        "Flags:\n  -h, --help   help for update\n\nGlobal Flags:\n"}},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    // The first fragment, the short description and its blank line, must open the output. Every
    // fragment, that one included, must then appear somewhere, so the order of the rest is not
    // checked.
    EXPECT_TRUE(r.out.starts_with(c.lines[0])) << r.out;
    for (const auto& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// ui::Error's block: lines padded to the widest, tabs as four spaces.
std::string errorBlock(const std::vector<std::string>& lines) {
  // Counts displayed characters as UTF-8 code points: a continuation byte has its top two bits set
  // to 10, so only the other bytes add one. '✖', three bytes long, counts as one.
  const auto shown = [](const std::string& line) {
    std::size_t n = 0;
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
  };
  // The width is the widest line's count. Each line, empty ones too, gets spaces up to it, and the
  // subtraction cannot underflow because no line exceeds the maximum. For deplo the
  // unknown-command line counts 39, so "    deploy" gets 29 spaces and "" gets 39.
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, shown(line));
  std::string out;
  for (const auto& line : lines) out += line + std::string(width - shown(line), ' ') + "\n";
  return out;
}

// Every parser failure exits 1 with nothing on standard output and exactly the block on standard
// error. A one-line block has nothing to pad, so those cases are written out literally.
TEST(Brenvik, ParserErrorsAreOneErrorBlockOnStandardError) {
  const std::string unknownDeplo = "✖ unknown command \"deplo\" for \"brenvik\"";
  const std::string unknownLo = "✖ unknown command \"lo\" for \"brenvik\"";
  // An unknown command wins over --help and over the help command, and --version exists only at
  // the root. lo suggests both login and logout.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"x"}, "✖ unknown command \"x\" for \"brenvik\"\n"},
      {{"x", "--help"}, "✖ unknown command \"x\" for \"brenvik\"\n"},
      {{"deplo"}, errorBlock({unknownDeplo, "", "Did you mean this?", "    deploy", ""})},
      {{"lo"}, errorBlock({unknownLo, "", "Did you mean this?", "    login", "    logout", ""})},
      {{"--nope"}, "✖ unknown flag: --nope\n"},
      {{"deploy", "-x"}, "✖ unknown shorthand flag: 'x' in -x\n"},
      {{"deploy", "--env"}, "✖ flag needs an argument: --env\n"},
      {{"deploy", "setup", "-e"}, "✖ flag needs an argument: 'e' in -e\n"},
      {{"deploy", "--version"}, "✖ unknown flag: --version\n"},
      {{"logout", "--yes=maybe"},
       "✖ invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing "
       "\"maybe\": invalid syntax\n"},
      {{"--plain=2"},
       "✖ invalid argument \"2\" for \"--plain\" flag: strconv.ParseBool: parsing \"2\": invalid "
       "syntax\n"},
      {{"help", "x"}, "✖ unknown command \"x\" for \"brenvik\"\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// The deploy commands start with the login check; an extra word after `deploy` is ignored.
TEST(Brenvik, DeployCommandsNeedALogin) {
  // The config directory is empty, so there is no settings file. Every deploy form, setup and the
  // flagged ones included, must stop at the login check with status 1 and the same line on
  // standard error.
  const testing::TempDir config;
  for (const auto& args : std::vector<std::vector<std::string>>{{"deploy"},
                                                                {"deploy", "extra"},
                                                                {"deploy", "-e", "staging", "-y"},
                                                                {"deploy", "setup"}}) {
    const RunResult r = run(args, {{"BRENVIK_CONFIG_DIR", config.path().string()}});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✖ non connecté — lancez : brenvik login\n");
  }
}

TEST(Brenvik, ErrorColourFollowsStandardOutputAndTheEnvironment) {
  const std::string plain = "✖ unknown command \"x\" for \"brenvik\"\n";
  const std::string coloured = "\x1b[1;91m✖ unknown command \"x\" for \"brenvik\"\x1b[0m\n";
  // The pipe cases: colour is off by default and CLICOLOR_FORCE=1 turns it on. NO_COLOR beats the
  // force, a force of 0 does not turn it on, and CLICOLOR=0 does not cancel CLICOLOR_FORCE=1. The
  // escape codes close before the newline.
  const struct {
    Env env;
    std::string err;
  } cases[] = {
      {{}, plain},
      {{{"CLICOLOR_FORCE", "1"}}, coloured},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, plain},
      {{{"CLICOLOR_FORCE", "0"}}, plain},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, coloured},
  };
  for (const auto& c : cases) EXPECT_EQ(run({"x"}, c.env).err, c.err);

  // Standard output on a terminal, standard error into a file: colour all the same.
  testing::TempDir dir;
  const std::string file = (dir / "err").string();
  // The shell's 2> truncates the file on each run, so ReadFile sees only the latest run's standard
  // error. Colour follows standard output being a terminal, and NO_COLOR or CLICOLOR=0 switch it
  // off there.
  const std::string line = std::string(BRENVIK_BINARY) + " x 2>" + file;
  EXPECT_EQ(inTerminal(line).status, 1);
  EXPECT_EQ(testing::ReadFile(file), coloured);
  EXPECT_EQ(inTerminal(line, {{"NO_COLOR", "1"}}).status, 1);
  EXPECT_EQ(testing::ReadFile(file), plain);
  EXPECT_EQ(inTerminal(line, {{"CLICOLOR", "0"}}).status, 1);
  EXPECT_EQ(testing::ReadFile(file), plain);
}

}  // namespace
}  // namespace brenvik
