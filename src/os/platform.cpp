/*
 * Builds the argument vectors that run a shell command or open a browser on each platform, and
 * joins an argv into one Windows command line that the usual command-line parsing splits back into
 * the same arguments.
 */
#include "os/platform.h"

namespace brenvik::os {

namespace {

void appendWindowsArgument(std::string& out, std::string_view arg) {
  if (arg.empty()) {
    out += "\"\"";
    return;
  }
  // Only a space or a tab brings quoting; an argument without them is written bare, though inner
  // double quotes are still escaped.
  const bool quoted = arg.find_first_of(" \t") != std::string_view::npos;
  if (quoted) out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes right before a quote escape it, so each of them needs its own escape.
      if (c == '"') out.append(backslashes + 1, '\\');
      // For example a\"b comes out as a\\\"b: the kept backslash, two escapes, then the quote.
      backslashes = 0;
    }
    out += c;
  }
  if (quoted) {
    out.append(backslashes, '\\');
    out += '"';
  }
}

}  // namespace

std::vector<std::string> ShellCommand(std::string_view commandLine, Platform platform) {
  if (platform == Platform::Windows) return {"cmd", "/C", std::string(commandLine)};
  return {"/bin/sh", "-c", std::string(commandLine)};
}

std::vector<std::string> BrowserCommand(std::string_view address, Platform platform) {
  switch (platform) {
    case Platform::Windows:
      return {"cmd", "/c", "start", std::string(address)};
    case Platform::MacOS:
      return {"open", std::string(address)};
    case Platform::Unix:
      break;
  }
  return {"xdg-open", std::string(address)};
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    appendWindowsArgument(line, arg);
  }
  return line;
}

}  // namespace brenvik::os
