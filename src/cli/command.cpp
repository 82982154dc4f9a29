/*
 * Implements the command tree: each Command owns its children, knows its parent, and resolves a
 * command line by walking down child names before parsing flags on the command reached. Execute
 * always starts at the root, which on its first run adds the built-in help and completion commands
 * when it has sub-commands, plus the help and version flags; Find then picks the deepest matching
 * command and execute parses its flags and runs it. Ancestors' persistent flags are merged into a
 * command's own FlagSet each time Flags is called, so parsing and lookups see them.
 */
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/builtin_commands.h"
#include "core/text.h"

namespace brenvik::cli {

namespace {

// Whether `arg` is a flag that takes the next word as its value, as far as `flags` tell; an
// unknown flag is assumed to take one.
bool takesNextWord(const FlagSet& flags, const std::string& arg) {
  // A word holding '=' carries its own value ("--out=x"), and a lone "-", an empty word or a
  // non-flag takes nothing from the next word.
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) return false;
  if (arg[1] == '-') {
    const Flag* flag = flags.Lookup(std::string_view(arg).substr(2));
    // An unknown long flag counts as taking a value, so "--unknown x" skips x instead of reading
    // it as a command name.
    return flag == nullptr || flag->type != FlagType::Bool;
  }
  // Grouped shorthands such as "-ab" are taken as needing no next word; only a single letter like
  // "-o" is looked up.
  if (arg.size() != 2) return false;
  const Flag* flag = flags.LookupShorthand(arg[1]);
  return flag == nullptr || flag->type != FlagType::Bool;
}

// Where the first word of `args` that is neither a flag nor a flag's value stands, if any.
std::optional<std::size_t> firstWord(const std::vector<std::string>& args, const FlagSet& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Words after "--" are never taken as command names.
    if (arg == "--") break;
    if (takesNextWord(flags, arg)) {
      // Skips the flag's value: in "-o build deploy" the word found is deploy, at index 2, not
      // build.
      ++i;
    } else if (!arg.empty() && arg[0] != '-') {
      return i;
    }
  }
  return std::nullopt;
}

// Insertions, deletions and substitutions turning one text into the other, ignoring ASCII case.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::string s = core::ToLower(a);
  const std::string t = core::ToLower(b);
  std::vector<std::size_t> row(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) row[j] = j;
  // One row of the dynamic-programming table is kept; diagonal holds the previous row's value at
  // j-1 before it is overwritten. Example: "dpeloy" against "deploy" gives 2, two substitutions.
  for (std::size_t i = 1; i <= s.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= t.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (s[i - 1] == t[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[t.size()];
}

}  // namespace

// Without a space in Use, find gives npos and the whole of Use is the name.
std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::CommandPath() const {
  return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name();
}

Command& Command::Root() { return parent_ == nullptr ? *this : parent_->Root(); }

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> sorted;
  for (const auto& child : children_) sorted.push_back(child.get());
  // stable_sort keeps children with equal names in the order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

// A group that is not hidden but whose children are all hidden or unrunnable still counts as
// unavailable.
bool Command::IsAvailable() const {
  if (Hidden) return false;
  if (Run || DisableFlagParsing) return true;
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& child) { return child->IsAvailable(); });
}

// Ancestors' persistent flags are merged in on every call, so flags added to a parent after this
// command was built are still seen.
FlagSet& Command::Flags() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    for (const auto& flag : c->persistent_.All()) flags_.Add(flag);
  }
  return flags_;
}

// Compared by address, starting at the parent: a local flag sharing an ancestor's flag name is not
// inherited, and this command's own persistent flags count as local.
bool Command::inherits(const Flag& flag) const {
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    if (c->persistent_.Lookup(flag.name) == &flag) return true;
  }
  return false;
}

std::vector<const Flag*> Command::flagsWhere(bool inherited) {
  std::vector<const Flag*> out;
  for (const auto& flag : Flags().All()) {
    if (inherits(*flag) == inherited) out.push_back(flag.get());
  }
  return out;
}

std::vector<const Flag*> Command::LocalFlags() { return flagsWhere(false); }
std::vector<const Flag*> Command::InheritedFlags() { return flagsWhere(true); }

// Output goes through the root's writer when one is set, so the whole tree is redirected in one
// place; otherwise stdout is flushed after each write.
void Command::Print(std::string_view text) {
  Command& root = Root();
  if (root.out_) {
    root.out_(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

Command* Command::findChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  return nullptr;
}

// prepared_ keeps a second Execute from adding the built-in commands and flags twice.
void Command::prepare() {
  if (prepared_) return;
  prepared_ = true;
  if (!children_.empty()) {
    helpCommand_ = &AddCommand(builtin::NewHelpCommand(*this));
    AddCommand(builtin::NewCompletionCommand(*this));
    AddCommand(builtin::NewCompleteRequestCommand(*this));
  }
  // Runs after the built-ins are added, so they get a help flag too.
  addDefaultFlags();
  if (!Version.empty() && Flags().Lookup("version") == nullptr) {
    // --version takes -v only if no flag already uses that letter; otherwise it has no shorthand.
    const bool letterFree = Flags().LookupShorthand('v') == nullptr;
    Flags().Bool("version", letterFree ? "v" : "", false, "version for " + Name());
  }
}

void Command::addDefaultFlags() {
  if (Flags().Lookup("help") == nullptr) {
    const bool letterFree = Flags().LookupShorthand('h') == nullptr;
    Flags().Bool("help", letterFree ? "h" : "", false, "help for " + Name());
  }
  // Recurses through the tree so every command gets its own --help.
  for (const auto& child : children_) child->addDefaultFlags();
}

std::string Command::suggestionsFor(std::string_view typed) const {
  std::string list;
  for (const Command* child : Commands()) {
    if (child->Hidden) continue;
    const std::string name = child->Name();
    // A name is suggested when it is within two edits of the typed word or starts with it,
    // ignoring case: "dep" and "delpoy" both suggest "deploy".
    if (editDistance(typed, name) <= 2 || core::ToLower(name).starts_with(core::ToLower(typed))) {
      list += "\t" + name + "\n";
    }
  }
  return list.empty() ? "" : "\n\nDid you mean this?\n" + list;
}

core::Result<Command::Found> Command::Find(const std::vector<std::string>& args) {
  Command* command = this;
  std::vector<std::string> rest = args;
  for (;;) {
    // Each round parses with the current command's flags to skip flag values, then descends into
    // the named child and drops that word from the arguments.
    const auto word = firstWord(rest, command->Flags());
    Command* child = word ? command->findChild(rest[*word]) : nullptr;
    if (child == nullptr) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*word));
    command = child;
  }
  // Only the root checks its words: a sub-command takes whatever follows it.
  if (command->parent_ == nullptr && !command->children_.empty()) {
    // A plain word left over at the root names no command and fails, listing close names as
    // suggestions.
    if (const auto word = firstWord(rest, command->Flags())) {
      const std::string& typed = rest[*word];
      return core::Fail(core::Errorf("unknown command {} for {}{}", core::Quote(typed),
                                     core::Quote(command->CommandPath()),
                                     command->suggestionsFor(typed)));
    }
  }
  // rest is the original arguments minus each consumed command word, flags left in place for
  // execute to parse.
  return Found{command, std::move(rest)};
}

core::Status Command::execute(const std::vector<std::string>& args) {
  // With flag parsing disabled, Run receives the arguments untouched, --help and --version
  // included.
  if (DisableFlagParsing) return Run(*this, args);
  auto words = Flags().Parse(args);
  if (!words) return core::Fail(words.error());
  // --help wins over --version and Run; a command without Run prints its help instead of failing.
  if (Flags().GetBool("help").value_or(false)) {
    PrintHelp();
    return {};
  }
  // Only the root answers --version.
  if (parent_ == nullptr && !Version.empty() && Flags().GetBool("version").value_or(false)) {
    Print(Name() + " version " + Version + "\n");
    return {};
  }
  if (!Run) {
    PrintHelp();
    return {};
  }
  return Run(*this, *words);
}

core::Status Command::Execute(const std::vector<std::string>& args) {
  // Called on a sub-command, Execute restarts at the root with the same arguments, so they are
  // resolved from the top of the tree.
  if (parent_ != nullptr) return Root().Execute(args);
  prepare();
  auto found = Find(args);
  if (!found) return core::Fail(found.error());
  return found->command->execute(found->args);
}

}  // namespace brenvik::cli
