/*
 * Builds help output. HelpText puts Long, or else Short, above UsageText. UsageText joins sections
 * with blank lines and skips empty ones: usage lines, examples, available sub-commands, local
 * flags, inherited flags and a closing hint. The help built-in resolves its words from the root
 * and prints that command's help.
 */
#include <algorithm>

#include "cli/builtin_commands.h"
#include "cli/command.h"
#include "core/text.h"

namespace brenvik::cli {

namespace {

// A text that is entirely whitespace becomes empty.
std::string trimRight(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

// Pads by display width rather than bytes, so multibyte text lines up. Longer text is never cut.
std::string padRight(std::string text, std::size_t width) {
  const std::size_t shown = core::DisplayWidth(text);
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

// One line per flag: "  -e, --env string   usage (default "production")".
std::string flagTable(const std::vector<const Flag*>& flags) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const Flag* flag : flags) {
    // Names without a shorthand get six leading spaces, the width of "  -x, ", so that every
    // "--name" starts in the same column.
    std::string names = flag->shorthand.empty() ? "      --" + flag->name
                                                : "  -" + flag->shorthand + ", --" + flag->name;
    if (flag->type == FlagType::String) names += " string";
    width = std::max(width, core::DisplayWidth(names));
    rows.emplace_back(std::move(names), UsageWithDefault(*flag));
  }
  std::string table;
  // Every usage starts three columns past the widest name.
  for (const auto& [names, usage] : rows) table += padRight(names, width + 3) + usage + "\n";
  return table;
}

}  // namespace

// The default is left out when it equals the type's zero value: an empty string, or false.
std::string UsageWithDefault(const Flag& flag) {
  if (flag.type == FlagType::String && !flag.defaultValue.empty()) {
    return flag.usage + " (default " + core::Quote(flag.defaultValue) + ")";
  }
  if (flag.type == FlagType::Bool && flag.defaultValue == "true") {
    return flag.usage + " (default true)";
  }
  return flag.usage;
}

std::string Command::HelpText() {
  const std::string head = trimRight(Long.empty() ? Short : Long);
  return (head.empty() ? "" : head + "\n\n") + UsageText();
}

std::vector<Command*> Command::AvailableCommands() const {
  std::vector<Command*> listed;
  for (Command* child : Commands()) {
    if (child->IsAvailable()) listed.push_back(child);
  }
  return listed;
}

std::vector<std::string> Command::UsageLines() {
  std::vector<std::string> lines;
  // Only commands that can run get their own line. " [flags]" is added when the command has flags,
  // unless Use already says it.
  if (Run || DisableFlagParsing) {
    std::string line = parent_ == nullptr ? Use : parent_->CommandPath() + " " + Use;
    if (!Flags().All().empty() && Use.find("[flags]") == std::string::npos) line += " [flags]";
    lines.push_back(std::move(line));
  }
  if (!AvailableCommands().empty()) lines.push_back(CommandPath() + " [command]");
  return lines;
}

std::string Command::UsageText() {
  const std::vector<Command*> listed = AvailableCommands();
  std::vector<std::string> sections;
  std::string usage = "Usage:";
  for (const std::string& line : UsageLines()) usage += "\n  " + line;
  sections.push_back(usage + "\n");
  if (!Example.empty()) sections.push_back("Examples:\n" + trimRight(Example) + "\n");
  if (!listed.empty()) {
    std::size_t width = 0;
    for (const Command* child : listed) width = std::max(width, child->Name().size());
    std::string list = "Available Commands:\n";
    for (const Command* child : listed) {
      list += "  " + padRight(child->Name(), width + 2) + child->Short + "\n";
    }
    sections.push_back(list);
  }
  if (const auto local = LocalFlags(); !local.empty()) {
    sections.push_back("Flags:\n" + flagTable(local));
  }
  if (const auto inherited = InheritedFlags(); !inherited.empty()) {
    sections.push_back("Global Flags:\n" + flagTable(inherited));
  }
  if (!listed.empty()) {
    sections.push_back("Use \"" + CommandPath() +
                       " [command] --help\" for more information about a command.\n");
  }

  std::string text;
  // Each section ends with "\n", so adding another "\n" between sections leaves one blank line
  // between them.
  for (const auto& section : sections) text += (text.empty() ? "" : "\n") + section;
  return text;
}

namespace builtin {

std::unique_ptr<Command> NewHelpCommand(Command& root) {
  auto help = std::make_unique<Command>();
  help->Use = "help [command]";
  help->Short = "Help about any command";
  help->Long = "Shows the help of any command.\nType " + root.Name() +
               " help [path to command] for its details.";
  // An error from Find, such as an unknown command, is returned for the caller to print, not
  // printed here.
  help->Run = [&root](Command&, const std::vector<std::string>& args) -> core::Status {
    auto found = root.Find(args);
    if (!found) return core::Fail(found.error());
    found->command->PrintHelp();
    return {};
  };
  return help;
}

}  // namespace builtin

}  // namespace brenvik::cli
