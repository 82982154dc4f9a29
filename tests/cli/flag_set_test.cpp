/*
 * Checks FlagSet, the command-line flag parser. Each test builds a fresh set, hands Parse a list
 * of arguments, and reads the results back through GetString, GetBool, Lookup and Set. Parse
 * returns either the words that are not flags or an error, and the test compares that error's
 * Message word for word. The last test adds flags from one set to another and checks two things:
 * the sets share a value, and a set's own flag of the same name is the one read.
 */
#include "cli/flag_set.h"

#include <gtest/gtest.h>

namespace brenvik::cli {
namespace {

// Three flags: env is a string with shorthand e, yes is a bool with shorthand y, and force is a
// bool with the empty string as shorthand. That empty shorthand is why force's error names only
// --force.
FlagSet deployFlags() {
  FlagSet flags;
  flags.String("env", "e", "production", "Target environment");
  flags.Bool("yes", "y", false, "Do not ask");
  flags.Bool("force", "", false, "Force");
  return flags;
}

TEST(FlagSet, ParsesEveryFlagFormAndKeepsTheOtherWords) {
  // Each row gives the arguments, the expected env and yes, and the leftover words. Shorthands
  // cluster. In -ye qa, y is set and e takes the next argument; in -yeqa, e takes the rest of the
  // cluster. A bare -- ends flag parsing, so -y and --env after it stay words, while - and the
  // empty string are words anyway. A string flag takes the next argument even when it looks like a
  // flag, so --env --yes gives env "--yes".
  const struct {
    std::vector<std::string> args;
    std::string env;
    bool yes;
    std::vector<std::string> words;
  } cases[] = {
      {{}, "production", false, {}},
      {{"--env", "staging"}, "staging", false, {}},
      {{"--env=staging"}, "staging", false, {}},
      {{"--env="}, "", false, {}},
      {{"-e", "staging"}, "staging", false, {}},
      {{"-estaging"}, "staging", false, {}},
      {{"-e=staging"}, "staging", false, {}},
      {{"-ye", "qa"}, "qa", true, {}},
      {{"-yeqa"}, "qa", true, {}},
      {{"--yes"}, "production", true, {}},
      {{"--yes=false", "-y=0"}, "production", false, {}},
      {{"-y=T"}, "production", true, {}},
      {{"a", "-y", "b", "--env", "x", "c"}, "x", true, {"a", "b", "c"}},
      {{"-", "", "--", "-y", "--env"}, "production", false, {"-", "", "-y", "--env"}},
      {{"--env", "--yes"}, "--yes", false, {}},
  };
  // A fresh set for every case, since Parse changes values in place; a shared set would carry a
  // value such as staging into the next case.
  for (const auto& c : cases) {
    FlagSet flags = deployFlags();
    auto words = flags.Parse(c.args);
    ASSERT_TRUE(words) << words.error().Message();
    EXPECT_EQ(*words, c.words);
    EXPECT_EQ(flags.GetString("env").value(), c.env);
    EXPECT_EQ(flags.GetBool("yes").value(), c.yes);
  }
}

// A shorthand inside a cluster is reported on its own, so -yx names -x. Quote and control
// characters are shown escaped inside the quotes. A bool rejects maybe, 2 and yes, and the message
// names the flag with its shorthand when it has one.
TEST(FlagSet, ParseErrorsUseTheParserWording) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-yx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-'"}, R"(unknown shorthand flag: '\'' in -')"},
      {{"-\x1b"}, "unknown shorthand flag: '\\x1b' in -\x1b"},
      {{"--env"}, "flag needs an argument: --env"},
      {{"-e"}, "flag needs an argument: 'e' in -e"},
      {{"-ye"}, "flag needs an argument: 'e' in -e"},
      {{"--yes=maybe"},
       R"(invalid argument "maybe" for "-y, --yes" flag: strconv.ParseBool: parsing "maybe": invalid syntax)"},
      {{"-y=2"},
       R"(invalid argument "2" for "-y, --yes" flag: strconv.ParseBool: parsing "2": invalid syntax)"},
      {{"--force=yes"},
       R"(invalid argument "yes" for "--force" flag: strconv.ParseBool: parsing "yes": invalid syntax)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    FlagSet flags = deployFlags();
    auto words = flags.Parse(c.args);
    // The expected message is streamed so that a case which parsed without error can be told apart
    // in the failure output.
    ASSERT_FALSE(words) << c.message;
    EXPECT_EQ(words.error().Message(), c.message);
  }
}

// Set marks a flag as changed and leaves its defaultValue as defined, while a flag never set stays
// unchanged. Errors cover an unknown name and a value the bool cannot parse. The getters refuse an
// unknown name and a flag of the other type.
TEST(FlagSet, ReadsAndSetsByName) {
  FlagSet flags = deployFlags();
  ASSERT_TRUE(flags.Set("env", "staging"));
  ASSERT_TRUE(flags.Set("yes", "true"));
  EXPECT_EQ(flags.GetString("env").value(), "staging");
  EXPECT_TRUE(flags.GetBool("yes").value());
  EXPECT_TRUE(flags.Lookup("yes")->changed);
  EXPECT_FALSE(flags.Lookup("force")->changed);
  EXPECT_EQ(flags.Lookup("env")->defaultValue, "production");

  EXPECT_EQ(flags.Set("nope", "1").error().Message(), "no such flag -nope");
  EXPECT_EQ(
      flags.Set("yes", "oui").error().Message(),
      R"(invalid argument "oui" for "-y, --yes" flag: strconv.ParseBool: parsing "oui": invalid syntax)");
  EXPECT_EQ(flags.GetBool("nope").error().Message(), "flag accessed but not defined: nope");
  EXPECT_EQ(flags.GetBool("env").error().Message(),
            "trying to get bool value of flag of type string");
  EXPECT_EQ(flags.GetString("yes").error().Message(),
            "trying to get string value of flag of type bool");
}

// Add shares the flag itself between sets, so setting plain through other shows in parent. Where
// the child already defines plain, GetBool reads the child's own flag, which defaults to true.
TEST(FlagSet, SharedFlagsSeeTheSameValue) {
  FlagSet parent;
  parent.Bool("plain", "", false, "Plain output");
  FlagSet child;
  child.Bool("plain", "", true, "A flag of the child's own wins");
  for (const auto& flag : parent.All()) child.Add(flag);
  EXPECT_TRUE(child.GetBool("plain").value());

  FlagSet other;
  for (const auto& flag : parent.All()) other.Add(flag);
  ASSERT_TRUE(other.Set("plain", "true"));
  EXPECT_TRUE(parent.GetBool("plain").value());
}

}  // namespace
}  // namespace brenvik::cli
