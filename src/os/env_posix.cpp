/*
 * Environment variables come from getenv. The home directory and user name fall back to the
 * password database, and the terminal tests use isatty.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "os/env.h"
#include "os/platform.h"

namespace brenvik::os {

std::optional<std::string> LookupEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

core::Result<std::string> HomeDir() {
  // An empty HOME counts as unset and falls through to the password entry.
  if (std::string home = Getenv("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return std::string(pw->pw_dir);
  }
  return core::Fail(core::Error("$HOME is not defined"));
}

std::string UserName() {
  // The effective user is looked up here, while HomeDir uses the real one.
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  return Getenv("USER");
}

std::string HostName() {
  char name[256] = {};
  // Passing one byte less keeps the zeroed last byte, so a truncated name still ends with NUL.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace brenvik::os
