#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace brenvik::cli {

// One definition of a manual page section: a term (a file, a variable, a status, a command
// line) and what it means.
struct ManEntry {
  std::string term;
  std::string text;
};

// A section the command tree cannot tell, such as FILES or ENVIRONMENT.
struct ManSection {
  std::string title;
  std::string intro;  // shown before the entries; may be empty
  std::vector<ManEntry> entries;
};

struct ManPageInfo {
  std::string source;  // the footer's "app 1.2.3"
  std::vector<ManSection> sections;
};

// The section-1 manual page, in roff, of the program whose command tree `root` is: NAME from
// its Short, DESCRIPTION from its Long, COMMANDS with every command that help lists (its text,
// examples and flags), OPTIONS with the root's flags, then `info.sections`. It is read from the
// same tree as the help, so the two cannot disagree. Texts are plain UTF-8: the page escapes
// them (non-ASCII characters included), and a line indented in a Long or Example text is shown
// as an unfilled, indented line.
std::string ManPage(Command& root, const ManPageInfo& info);

}  // namespace brenvik::cli
