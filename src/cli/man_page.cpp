#include "cli/man_page.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>

#include "core/text.h"

namespace brenvik::cli {

namespace {

// Text for a roff line or a quoted macro argument. Whatever roff would read as markup or turn
// into typography is escaped (a plain "-" would become a hyphen that does not copy as the
// option's minus, "'" a curly quote), and every non-ASCII character is named by its code point,
// so that the page renders the same with or without a UTF-8 preprocessor.
std::string escape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const core::Rune rune = core::DecodeRune(text, i);
    i += rune.size;
    switch (rune.value) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\'':
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      case '"':
        out += "\\(dq";
        break;
      default:
        if (rune.value < 0x80) {
          out += static_cast<char>(rune.value);
        } else {
          out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(rune.value));
        }
    }
  }
  // A line that begins with a dot would be read as a request.
  if (out.starts_with('.')) out.insert(0, "\\&");
  return out;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == line.npos; }

// A Long or Example text: lines are filled into paragraphs, a blank line starts a new one, and
// indented lines (the command lines that help shows) stay lines of their own, indented.
std::string textBlock(std::string_view text) {
  std::string out;
  bool inIndented = false;
  auto closeIndented = [&] {
    if (inIndented) out += ".fi\n.RE\n";
    inIndented = false;
  };
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  text = end == text.npos ? "" : text.substr(0, end + 1);
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == text.npos ? "" : text.substr(newline + 1);
    if (isBlank(line)) {
      closeIndented();
      out += ".PP\n";
      continue;
    }
    const bool indented = line.starts_with(' ') || line.starts_with('\t');
    if (indented && !inIndented) out += ".RS\n.nf\n";
    if (!indented) closeIndented();
    inIndented = indented;
    out += escape(line.substr(line.find_first_not_of(" \t"))) + "\n";
  }
  closeIndented();
  return out;
}

std::string lines(const std::vector<std::string>& texts) {
  std::string out = ".nf\n";
  for (const auto& text : texts) out += escape(text) + "\n";
  return out + ".fi\n";
}

std::string flagList(const std::vector<const Flag*>& flags) {
  std::string out;
  for (const Flag* flag : flags) {
    out += ".TP\n";
    if (!flag->shorthand.empty()) out += "\\fB" + escape("-" + flag->shorthand) + "\\fR, ";
    out += "\\fB" + escape("--" + flag->name) + "\\fR";
    if (flag->type == FlagType::String) out += " \\fIstring\\fR";
    out += "\n" + escape(UsageWithDefault(*flag)) + "\n";
  }
  return out;
}

// The command's subsection, as its --help tells it, then those of its sub-commands.
void appendCommand(std::string& page, Command& command) {
  page += ".SS \"" + escape(command.CommandPath()) + "\"\n";
  page += lines(command.UsageLines());
  page += ".PP\n" + textBlock(command.Long.empty() ? command.Short : command.Long);
  if (!command.Example.empty()) page += ".PP\nExamples:\n" + textBlock(command.Example);
  if (const auto flags = command.LocalFlags(); !flags.empty()) {
    page += ".PP\nFlags:\n" + flagList(flags);
  }
  for (Command* child : command.AvailableCommands()) appendCommand(page, *child);
}

std::string extraSection(const ManSection& section) {
  std::string out = ".SH \"" + escape(section.title) + "\"\n";
  if (!section.intro.empty()) out += textBlock(section.intro);
  for (const ManEntry& entry : section.entries) {
    out += ".TP\n\\fB" + escape(entry.term) + "\\fR\n" + textBlock(entry.text);
  }
  return out;
}

}  // namespace

std::string ManPage(Command& root, const ManPageInfo& info) {
  root.prepare();
  const std::string name = root.Name();
  std::string title = name;
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // No date: the page of a given version is the same whenever it is built.
  std::string page = ".TH \"" + escape(title) + "\" \"1\" \"\" \"" + escape(info.source) +
                     "\" \"User Commands\"\n"
                     // No hyphenation, ragged right: help texts and options stay whole.
                     ".nh\n.ad l\n";
  page += ".SH NAME\n" + escape(name) + " \\- " + escape(root.Short) + "\n";
  page += ".SH SYNOPSIS\n" + lines(root.UsageLines());
  page += ".SH DESCRIPTION\n" + textBlock(root.Long.empty() ? root.Short : root.Long);
  if (const auto commands = root.AvailableCommands(); !commands.empty()) {
    page += ".SH COMMANDS\n";
    for (Command* command : commands) appendCommand(page, *command);
  }
  if (const auto flags = root.LocalFlags(); !flags.empty()) {
    page += ".SH OPTIONS\n" + flagList(flags);
  }
  for (const ManSection& extra : info.sections) page += extraSection(extra);
  return page;
}

}  // namespace brenvik::cli
