#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag_set.h"
#include "core/error.h"

namespace brenvik::cli {

struct ManPageInfo;

// A command of a command tree, such as `app deploy setup`:
//
//   auto root = std::make_unique<Command>();
//   root->Use = "app";
//   root->Version = "1.0.0";
//   Command& deploy = root->AddCommand(std::make_unique<Command>());
//   deploy.Use = "deploy";
//   deploy.Flags().String("env", "e", "production", "Target environment");
//   deploy.Run = [](Command& cmd, const std::vector<std::string>&) -> core::Status {
//     auto env = cmd.Flags().GetString("env");
//     ...
//   };
//   core::Status outcome = root->Execute({"deploy", "--env", "staging"});
//
// Execute adds what every tree gets: a `help` command, -h/--help on every command, a
// `completion` command for bash, zsh, fish and PowerShell, and --version/-v on the root when
// Version is set. It never prints an error or usage text: errors, its own and those of run
// operations, are returned for the caller to print.
class Command {
 public:
  using RunFunc = std::function<core::Status(Command& cmd, const std::vector<std::string>& args)>;

  std::string Use;      // the name, optionally followed by an argument synopsis
  std::string Short;    // one-line summary shown in command lists
  std::string Long;     // shown at the top of the command's help
  std::string Example;  // shown as is under "Examples:"
  std::string Version;  // on the root: offers --version/-v
  bool Hidden = false;  // left out of help, suggestions and completion
  // The run operation; a command without one prints its help.
  RunFunc Run;
  // Hands every word after the command to Run, flags included.
  bool DisableFlagParsing = false;

  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string Name() const;
  // The names from the root down to this command, separated by spaces ("app deploy setup").
  std::string CommandPath() const;
  Command& Root();

  // Attaches `child` under this command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  // The sub-commands sorted by name.
  std::vector<Command*> Commands() const;
  // Those of them that help lists (IsAvailable).
  std::vector<Command*> AvailableCommands() const;
  // Not hidden, and either runnable or the parent of such a command.
  bool IsAvailable() const;

  // The command's flags: those declared on it, its own persistent flags, and the persistent
  // flags of the commands above it. Run operations read and set their flags here by name.
  FlagSet& Flags();
  // Flags this command declares for itself and every command below it.
  FlagSet& PersistentFlags() { return persistent_; }
  // The flags of Flags() declared on this command, then those inherited from above, each in
  // registration order.
  std::vector<const Flag*> LocalFlags();
  std::vector<const Flag*> InheritedFlags();

  // Where help, version and completion output goes (standard output unless set), for the
  // whole tree.
  using Writer = std::function<void(std::string_view)>;
  void SetOut(Writer out) { Root().out_ = std::move(out); }
  void Print(std::string_view text);

  // The help text: Long (or Short), then the usage.
  std::string HelpText();
  // Usage line(s), examples, sub-commands and flags.
  std::string UsageText();
  // The usage lines alone: "app deploy [flags]", and "app deploy [command]" when it has
  // sub-commands.
  std::vector<std::string> UsageLines();
  void PrintHelp() { Print(HelpText()); }

  // On the root: picks the command that `args` names, reads its flags and runs it.
  core::Status Execute(const std::vector<std::string>& args);

  // The command that `args` name below this one, and the words left for it. Fails on the root
  // with "unknown command" when a word names no sub-command.
  struct Found {
    Command* command;
    std::vector<std::string> args;
  };
  core::Result<Found> Find(const std::vector<std::string>& args);

 private:
  void prepare();
  void addDefaultFlags();
  Command* findChild(std::string_view name) const;
  core::Status execute(const std::vector<std::string>& args);
  bool inherits(const Flag& flag) const;
  std::vector<const Flag*> flagsWhere(bool inherited);
  std::string suggestionsFor(std::string_view typed) const;

  friend std::vector<std::string> Complete(Command& root, std::vector<std::string> words);
  friend std::string ManPage(Command& root, const ManPageInfo& info);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_;
  Writer out_;
  bool prepared_ = false;
  Command* helpCommand_ = nullptr;
};

// Completion candidates for a command line of `root` whose words (after the program name)
// are `words`, the last being the word under the cursor: one "candidate\tdescription" per
// entry. The shell scripts of the `completion` command ask for them through a hidden command.
std::vector<std::string> Complete(Command& root, std::vector<std::string> words);

}  // namespace brenvik::cli
