#include <algorithm>

#include "cli/builtin_commands.h"
#include "cli/command.h"
#include "core/text.h"

namespace brenvik::cli {

namespace {

std::string trimRight(std::string_view text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(end == std::string_view::npos ? "" : text.substr(0, end + 1));
}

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
    std::string names = flag->shorthand.empty() ? "      --" + flag->name
                                                : "  -" + flag->shorthand + ", --" + flag->name;
    if (flag->type == FlagType::String) names += " string";
    std::string usage = flag->usage;
    if (flag->type == FlagType::String && !flag->defaultValue.empty()) {
      usage += " (default " + core::Quote(flag->defaultValue) + ")";
    } else if (flag->type == FlagType::Bool && flag->defaultValue == "true") {
      usage += " (default true)";
    }
    width = std::max(width, core::DisplayWidth(names));
    rows.emplace_back(std::move(names), std::move(usage));
  }
  std::string table;
  for (const auto& [names, usage] : rows) table += padRight(names, width + 3) + usage + "\n";
  return table;
}

}  // namespace

std::string Command::HelpText() {
  const std::string head = trimRight(Long.empty() ? Short : Long);
  return (head.empty() ? "" : head + "\n\n") + UsageText();
}

std::string Command::UsageText() {
  std::vector<Command*> listed;
  for (Command* child : Commands()) {
    if (child->IsAvailable()) listed.push_back(child);
  }
  std::vector<std::string> sections;
  std::string usage = "Usage:";
  if (Run || DisableFlagParsing) {
    usage += "\n  " + (parent_ == nullptr ? Use : parent_->CommandPath() + " " + Use);
    if (!Flags().All().empty() && Use.find("[flags]") == std::string::npos) usage += " [flags]";
  }
  if (!listed.empty()) usage += "\n  " + CommandPath() + " [command]";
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
