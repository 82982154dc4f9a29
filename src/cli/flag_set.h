#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace brenvik::cli {

enum class FlagType { Bool, String };

// One command-line flag: --name, optionally -x, and its current value as text.
struct Flag {
  std::string name;
  std::string shorthand;  // one letter, or empty
  std::string usage;
  FlagType type = FlagType::Bool;
  std::string defaultValue;
  std::string value;
  bool changed = false;  // set on the command line or through Set
};

// Flags in registration order. A flag may belong to several sets (a persistent flag is shared
// by the command that declares it and by every command below it), so values set through one
// set are seen through all of them.
class FlagSet {
 public:
  void Bool(std::string name, std::string shorthand, bool value, std::string usage);
  void String(std::string name, std::string shorthand, std::string value, std::string usage);
  // Shares `flag` with this set unless a flag of that name is already there.
  void Add(std::shared_ptr<Flag> flag);

  core::Result<bool> GetBool(std::string_view name) const;
  core::Result<std::string> GetString(std::string_view name) const;
  // Sets a flag by name as the command line would ("true", "staging").
  core::Status Set(std::string_view name, std::string_view value);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char letter) const;
  const std::vector<std::shared_ptr<Flag>>& All() const { return flags_; }

  // Reads the flags among `args` ("--name value", "--name=value", "-x value", "-xvalue",
  // "-abc", "--" ending the flags) and returns the other words in order.
  core::Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

 private:
  std::vector<std::shared_ptr<Flag>> flags_;
};

// The flag's usage as help shows it, followed by its default when that is not the type's zero
// value: "Target environment (default \"production\")".
std::string UsageWithDefault(const Flag& flag);

// Reads a boolean the way flags accept it: 1, t, T, TRUE, true, True and their false forms.
core::Result<bool> ParseBool(std::string_view text);

}  // namespace brenvik::cli
