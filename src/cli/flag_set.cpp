/*
 * Stores flags and reads them from command-line words. Flags are held through shared_ptr, so one
 * flag can belong to several sets. Bool and String build a flag whose value starts at its default,
 * and Add registers it. Parse walks the words, hands long forms to parseLong and short forms to
 * parseShort, and both store text through assign. Bool values are kept as "true" or "false", so
 * GetBool can parse them again.
 */
#include "cli/flag_set.h"

#include <array>

#include "core/text.h"

namespace brenvik::cli {

namespace {

// Any type other than Bool is named "string".
std::string_view typeName(FlagType type) { return type == FlagType::Bool ? "bool" : "string"; }

// A single letter as a quoted character literal: 'x', '\'', '\x1b'.
std::string quoteLetter(char letter) {
  // Inside single quotes, a single quote needs a backslash and a double quote needs none. The
  // other letters go through AppendRune with the byte taken as a code point, and then core::Quote;
  // its outer double quotes are swapped for single ones.
  if (letter == '\'') return R"('\'')";
  if (letter == '"') return "'\"'";
  std::string utf8;
  core::AppendRune(utf8, static_cast<unsigned char>(letter));
  const std::string quoted = core::Quote(utf8);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

// A bool value is checked with ParseBool and stored in canonical form, so "T" is stored as "true".
// A string value is stored as given, even when empty. The error names both forms, as in "-v,
// --verbose", when a shorthand exists. `changed` is set only on success.
core::Status assign(Flag& flag, std::string_view value) {
  if (flag.type == FlagType::Bool) {
    auto parsed = ParseBool(value);
    if (!parsed) {
      const std::string names =
          flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
      return core::Fail(core::Errorf("invalid argument {} for {} flag: {}", core::Quote(value),
                                     core::Quote(names), parsed.error().Message()));
    }
    flag.value = *parsed ? "true" : "false";
  } else {
    flag.value = std::string(value);
  }
  flag.changed = true;
  return {};
}

// The default and the current value start out equal, and `changed` starts out false.
std::shared_ptr<Flag> makeFlag(std::string name, std::string shorthand, FlagType type,
                               std::string value, std::string usage) {
  auto flag = std::make_shared<Flag>();
  flag->name = std::move(name);
  flag->shorthand = std::move(shorthand);
  flag->usage = std::move(usage);
  flag->type = type;
  flag->defaultValue = value;
  flag->value = std::move(value);
  return flag;
}

}  // namespace

// Only exact matches count, so "yes" or "true " fail with an error.
core::Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (text == t) return true;
  }
  for (auto f : kFalse) {
    if (text == f) return false;
  }
  return core::Fail(
      core::Errorf("strconv.ParseBool: parsing {}: invalid syntax", core::Quote(text)));
}

void FlagSet::Bool(std::string name, std::string shorthand, bool value, std::string usage) {
  Add(makeFlag(std::move(name), std::move(shorthand), FlagType::Bool, value ? "true" : "false",
               std::move(usage)));
}

void FlagSet::String(std::string name, std::string shorthand, std::string value,
                     std::string usage) {
  Add(makeFlag(std::move(name), std::move(shorthand), FlagType::String, std::move(value),
               std::move(usage)));
}

// A second flag with a name already present is dropped silently, so the first registration wins.
void FlagSet::Add(std::shared_ptr<Flag> flag) {
  if (Lookup(flag->name) == nullptr) flags_.push_back(std::move(flag));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// Only a shorthand of exactly one letter matches, and the first such flag in registration order is
// returned.
Flag* FlagSet::LookupShorthand(char letter) const {
  for (const auto& f : flags_) {
    if (f->shorthand.size() == 1 && f->shorthand[0] == letter) return f.get();
  }
  return nullptr;
}

// Fails if the name is unknown or the flag is not a bool.
core::Result<bool> FlagSet::GetBool(std::string_view name) const {
  const Flag* flag = Lookup(name);
  if (flag == nullptr) return core::Fail(core::Errorf("flag accessed but not defined: {}", name));
  if (flag->type != FlagType::Bool) {
    return core::Fail(
        core::Errorf("trying to get bool value of flag of type {}", typeName(flag->type)));
  }
  return ParseBool(flag->value);
}

core::Result<std::string> FlagSet::GetString(std::string_view name) const {
  const Flag* flag = Lookup(name);
  if (flag == nullptr) return core::Fail(core::Errorf("flag accessed but not defined: {}", name));
  if (flag->type != FlagType::String) {
    return core::Fail(
        core::Errorf("trying to get string value of flag of type {}", typeName(flag->type)));
  }
  return flag->value;
}

// Goes through assign, so it applies the same bool check and sets `changed` the same way as the
// command line.
core::Status FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* flag = Lookup(name);
  if (flag == nullptr) return core::Fail(core::Errorf("no such flag -{}", name));
  return assign(*flag, value);
}

namespace {

// "--name", "--name=value" or "--name value"; `next` points at the word after `arg`.
core::Status parseLong(const FlagSet& set, const std::string& arg,
                       const std::vector<std::string>& args, std::size_t& next) {
  // "---x" and "--=x" are rejected before any lookup.
  const std::string_view body = std::string_view(arg).substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return core::Fail(core::Errorf("bad flag syntax: {}", arg));
  }
  const auto eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  Flag* flag = set.Lookup(name);
  if (flag == nullptr) return core::Fail(core::Errorf("unknown flag: --{}", name));
  // "--env=" assigns an empty value.
  if (eq != std::string_view::npos) return assign(*flag, body.substr(eq + 1));
  // A bool flag without '=' is set to true and never consumes the next word, so in "--verbose
  // false" the "false" stays a positional word.
  if (flag->type == FlagType::Bool) return assign(*flag, "true");
  // The following word is consumed even when it starts with '-'.
  if (next < args.size()) return assign(*flag, args[next++]);
  return core::Fail(core::Errorf("flag needs an argument: {}", arg));
}

// "-x", "-abc", "-xvalue", "-x=value" or "-x value".
core::Status parseShort(const FlagSet& set, const std::string& arg,
                        const std::vector<std::string>& args, std::size_t& next) {
  std::string_view letters = std::string_view(arg).substr(1);
  while (!letters.empty()) {
    const char letter = letters[0];
    Flag* flag = set.LookupShorthand(letter);
    if (flag == nullptr) {
      return core::Fail(
          core::Errorf("unknown shorthand flag: {} in -{}", quoteLetter(letter), letters));
    }
    std::string_view value;
    std::string_view rest = letters.substr(1);
    // "-e=prod" gives "prod". The size check means "-e=" falls through, so a string flag gets the
    // value "=".
    if (letters.size() > 2 && letters[1] == '=') {
      value = letters.substr(2), rest = {};
    } else if (flag->type == FlagType::Bool) {
      value = "true";
    } else if (letters.size() > 1) {
      value = letters.substr(1), rest = {};
    } else if (next < args.size()) {
      value = args[next++];
    } else {
      return core::Fail(
          core::Errorf("flag needs an argument: {} in -{}", quoteLetter(letter), letters));
    }
    // Stops at the first failure. Letters before it have already been assigned.
    if (auto st = assign(*flag, value); !st) return st;
    letters = rest;
  }
  return {};
}

}  // namespace

// The length check comes first, so a lone "-" is a word. "--" passes all later words through as
// they are. On the first error, Parse returns it, and flags read before that point keep their new
// values.
core::Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (std::size_t next = 0; next < args.size();) {
    const std::string& arg = args[next++];
    if (arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
      break;
    }
    const core::Status st =
        arg[1] == '-' ? parseLong(*this, arg, args, next) : parseShort(*this, arg, args, next);
    if (!st) return core::Fail(st.error());
  }
  return words;
}

}  // namespace brenvik::cli
