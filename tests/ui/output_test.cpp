/*
 * Runs a separate printing program (UI_PRINT) with a style name and text as arguments and compares
 * what it writes to standard output and standard error byte for byte. Every run first unsets the
 * three colour variables so the host environment cannot change the result, then sets the case's
 * own. Outside a terminal, output is plain unless colour is forced; forced colour uses
 * sixteen-colour codes, and a real terminal from RunInTerminal gets 256-colour palette indices.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace brenvik::ui {
namespace {

using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;

std::string repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// nullopt unsets a variable rather than setting it to empty, which matters because an empty value
// is a case of its own below.
const std::map<std::string, std::optional<std::string>> kNoColourVariables = {
    {"NO_COLOR", std::nullopt}, {"CLICOLOR", std::nullopt}, {"CLICOLOR_FORCE", std::nullopt}};

// The colour variables unset, then `env` on top.
RunOptions withColourVariables(const std::map<std::string, std::optional<std::string>>& env) {
  RunOptions options;
  options.env = kNoColourVariables;
  // Entries in env override the defaults by name, so one map can both set and unset variables.
  for (const auto& [name, value] : env) options.env[name] = value;
  return options;
}

RunResult print(const std::vector<std::string>& args,
                const std::map<std::string, std::optional<std::string>>& env) {
  return RunProgram(UI_PRINT, args, withColourVariables(env));
}

struct Golden {
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

void expectGolden(const std::vector<Golden>& cases,
                  const std::map<std::string, std::optional<std::string>>& env) {
  for (const auto& c : cases) {
    const RunResult r = print(c.args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(Output, PlainWhenStandardOutputIsNotATerminal) {
  // The divider is 45 cells wide; a header is underlined with as many cells as its display width,
  // so 日本 gets 4 and Déploiement 11 though both have more bytes.
  const std::string rule = repeat("─", 45);
  // Multi-line errors and warnings pad each line to the widest, prefix included: "⚠ ligne longue"
  // is 14 cells, so "courte" gets 8 spaces. A tab becomes four spaces, and the banner border is
  // the 17-cell title plus two spaces each side, 21.
  expectGolden(
      {
          {{"Success", "Déployé"}, "✔ Déployé\n", ""},
          {{"Success", ""}, "✔ \n", ""},
          {{"Error", "échec"}, "", "✖ échec\n"},
          {{"Error", "ligne 1\nligne 22"}, "", "✖ ligne 1\nligne 22 \n"},
          {{"Warn", "ligne longue\ncourte"}, "⚠ ligne longue\ncourte        \n", ""},
          {{"Info", "a\tb"}, "ℹ a    b\n", ""},
          // A line feed stays in an error or a warning, which may quote a server's output; any
          // other line is one line, whatever a value holds.
          {{"Info", "a\r\nb"}, "ℹ a␍␊b\n", ""},
          {{"Step", "Migrations"}, "  → Migrations\n", ""},
          {{"Step", "Connexion SSH → h\n✔ Déployé:22"}, "  → Connexion SSH → h␊✔ Déployé:22\n", ""},
          {{"Success", "a\nb"}, "✔ a␊b\n", ""},
          {{"Header", "a\nb"}, "a␊b\n" + repeat("─", 3) + "\n", ""},
          {{"Bold", "Titre"}, "Titre\n", ""},
          {{"Link", "https://docs.brenvik.fr"}, "https://docs.brenvik.fr\n", ""},
          {{"Divider"}, rule + "\n", ""},
          {{"Header", "Déploiement"}, "Déploiement\n" + repeat("─", 11) + "\n", ""},
          {{"Header", "日本"}, "日本\n" + repeat("─", 4) + "\n", ""},
          {{"Banner", "Connexion Brenvik", ""},
           "╭" + repeat("─", 21) + "╮\n│  Connexion Brenvik  │\n╰" + repeat("─", 21) + "╯\n\n",
           ""},
          {{"Banner", "Hi", "sous-titre"}, "╭──────╮\n│  Hi  │\n╰──────╯\n  sous-titre\n\n", ""},
      },
      {});
}

TEST(Output, SixteenColoursWhenForced) {
  // The border's dark grey (237) lowered to bright black, not to black, which a dark terminal
  // would not show.
  const std::string grey = "\x1b[90m";
  // Each line of a multi-line message is styled on its own, and the padding goes after the reset,
  // so it carries no colour.
  const std::string reset = "\x1b[0m";
  expectGolden(
      {
          {{"Success", "Déployé"}, "\x1b[1;92m✔ Déployé\x1b[0m\n", ""},
          {{"Success", ""}, "\x1b[1;92m✔ \x1b[0m\n", ""},
          {{"Error", "échec"}, "", "\x1b[1;91m✖ échec\x1b[0m\n"},
          {{"Warn", "ligne longue\ncourte"},
           "\x1b[93m⚠ ligne longue\x1b[0m\n\x1b[93mcourte\x1b[0m        \n",
           ""},
          // Escape sequences inside a message are shown, never run; the styling stays ours.
          {{"Error", "hook échoué\n\x1b]0;titre\a\x1b[2J"},
           "",
           "\x1b[1;91m✖ hook échoué\x1b[0m \n\x1b[1;91m␛]0;titre␇␛[2J\x1b[0m\n"},
          {{"Header", "\x1b]52;c;eA==\a"},
           "\x1b[1;95m␛]52;c;eA==␇\x1b[0m\n" + grey + repeat("─", 12) + reset + "\n",
           ""},
          {{"Info", "a\tb"}, "\x1b[94mℹ a    b\x1b[0m\n", ""},
          {{"Step", "Migrations"}, "\x1b[2m  → Migrations\x1b[0m\n", ""},
          {{"Bold", "Titre"}, "\x1b[1mTitre\x1b[0m\n", ""},
          {{"Link", "https://docs.brenvik.fr"}, "\x1b[4;94mhttps://docs.brenvik.fr\x1b[0m\n", ""},
          {{"Divider"}, "\x1b[2m" + repeat("─", 45) + reset + "\n", ""},
          {{"Header", "Déploiement"},
           "\x1b[1;95mDéploiement\x1b[0m\n" + grey + repeat("─", 11) + reset + "\n",
           ""},
          {{"Banner", "Hi", "sous-titre"},
           grey + "╭──────╮" + reset + "\n" + grey + "│" + reset + "  \x1b[1;95mHi\x1b[0m  " +
               grey + "│" + reset + "\n" + grey + "╰──────╯" + reset +
               "\n\x1b[2;95m  sous-titre\x1b[0m\n\n",
           ""},
      },
      {{"CLICOLOR_FORCE", "1"}});
}

TEST(Output, ColourVariablesDecide) {
  // A non-empty NO_COLOR beats forcing; CLICOLOR_FORCE counts only when non-empty and not 0, and
  // once it counts, CLICOLOR=0 no longer matters.
  const struct {
    std::map<std::string, std::optional<std::string>> env;
    bool coloured;
  } cases[] = {
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},
      {{{"CLICOLOR_FORCE", "0"}}, false},
      {{{"CLICOLOR_FORCE", ""}}, false},
      {{{"CLICOLOR_FORCE", "yes"}, {"CLICOLOR", "0"}}, true},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", ""}}, true},
  };
  for (const auto& c : cases) {
    const RunResult r = print({"Success", "ok"}, c.env);
    EXPECT_EQ(r.out, c.coloured ? "\x1b[1;92m✔ ok\x1b[0m\n" : "✔ ok\n");
  }
}

RunResult inTerminal(const std::string& shellCommand,
                     const std::map<std::string, std::optional<std::string>>& env) {
  return testing::RunInTerminal(shellCommand, withColourVariables(env));
}

TEST(Output, ErrorFollowsStandardOutputEvenWhenStandardErrorIsRedirected) {
  testing::TempDir dir;
  // Each case sends one stream to this file while the other stays on the terminal: error text is
  // still coloured when standard output is a terminal, unless NO_COLOR or CLICOLOR=0, while a
  // header written to the file is plain.
  const std::string file = (dir / "stream").string();
  const struct {
    std::string command;
    std::map<std::string, std::optional<std::string>> env;
    std::string want;
  } cases[] = {
      {std::string(UI_PRINT) + " Error échec 2>" + file, {}, "\x1b[1;91m✖ échec\x1b[0m\n"},
      {std::string(UI_PRINT) + " Error échec 2>" + file, {{"NO_COLOR", "1"}}, "✖ échec\n"},
      {std::string(UI_PRINT) + " Error échec 2>" + file, {{"CLICOLOR", "0"}}, "✖ échec\n"},
      {std::string(UI_PRINT) + " Header Hi >" + file, {}, "Hi\n──\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = inTerminal(c.command, c.env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(testing::ReadFile(file), c.want) << c.command;
  }
}

TEST(Output, TerminalsWith256ColoursKeepThePaletteIndices) {
  // With no colour variable set and output on a terminal, the header and its rule use 256-colour
  // codes instead of the sixteen-colour ones seen when forced.
  const RunResult r = inTerminal(std::string(UI_PRINT) + " Header Hi", {});
  ASSERT_EQ(r.status, 0);
  // The terminal turns each line feed into CR LF.
  EXPECT_EQ(r.out, "\x1b[1;38;5;99mHi\x1b[0m\r\n\x1b[38;5;237m──\x1b[0m\r\n");
}

}  // namespace
}  // namespace brenvik::ui
