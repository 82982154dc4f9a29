#include <cstdlib>

#include "core/win32.h"
#include "support/scoped_env.h"

namespace brenvik::testing {

// The process environment itself, in UTF-16 (the program reads it so); an empty value removes
// the variable.
void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
  _wputenv_s(core::Utf16(name).c_str(), value ? core::Utf16(*value).c_str() : L"");
}

}  // namespace brenvik::testing
