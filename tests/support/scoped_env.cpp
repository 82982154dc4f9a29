/*
 * RAII helpers: ScopedEnv saves a variable's old value, or the fact that it was unset, and puts it
 * back through setOrUnset; ScopedCwd saves the working directory and returns to it, ignoring
 * errors.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace brenvik::testing {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str()); old != nullptr) previous_ = old;
  setOrUnset(name_, value);
}

ScopedEnv::~ScopedEnv() { setOrUnset(name_, previous_); }

ScopedCwd::ScopedCwd(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace brenvik::testing
