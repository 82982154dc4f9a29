/*
 * Renders a man page file to plain text with a fixed width, locale and pager, and collapses
 * whitespace so the output can be compared.
 */
#include "support/man_page.h"

namespace brenvik::testing {

RunResult ShowManPage(const std::filesystem::path& page) {
  RunOptions options;
  options.env = {{"MANWIDTH", "160"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}};
  return RunProgram("/usr/bin/man", {"--warnings", "-E", "UTF-8", "-l", page.string()}, options);
}

std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each run of spaces, tabs and newlines becomes one space, and leading whitespace is dropped.
    // "\n a\n\tb " gives "a b ".
    if (c != ' ' && c != '\n' && c != '\t') {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

}  // namespace brenvik::testing
