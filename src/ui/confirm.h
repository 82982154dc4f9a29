#pragma once

#include <string_view>

#include "core/error.h"

namespace brenvik::ui {

// Asks a yes/no question on the terminal (made printable: it may name a domain): buttons "Yes"
// and "No", starting on No; left, right, "h" and "l" switch, "y"/"Y" and "n"/"N" answer at once,
// Enter answers with the selection. The prompt is erased when it ends. The answer, or an error:
// "user aborted" for Ctrl+C or Esc (term::IsUserAborted), or the terminal's failure, such as
// "l'entrée standard n'est pas un terminal" — callers check that a person is there first.
core::Result<bool> Confirm(std::string_view question);

}  // namespace brenvik::ui
