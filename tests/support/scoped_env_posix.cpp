/*
 * POSIX setOrUnset: setenv, overwriting any existing value, or unsetenv for nullopt.
 */
#include <cstdlib>

#include "support/scoped_env.h"

namespace brenvik::testing {

void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace brenvik::testing
