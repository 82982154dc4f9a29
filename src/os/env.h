#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace brenvik::os {

// The variable's value, or nothing when it is not set.
std::optional<std::string> LookupEnv(const char* name);
// The variable's value, empty when it is not set.
inline std::string Getenv(const char* name) { return LookupEnv(name).value_or(""); }

// The user's home directory: HOME, else the password database; USERPROFILE on Windows.
core::Result<std::string> HomeDir();

// The name the system knows the user by (the password database, else USER; USERNAME on
// Windows), empty when there is none.
std::string UserName();

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

}  // namespace brenvik::os
