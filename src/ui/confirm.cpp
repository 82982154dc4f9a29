#include "ui/confirm.h"

#include <string>

#include "core/text.h"
#include "term/fields.h"

namespace brenvik::ui {

core::Result<bool> Confirm(std::string_view question) {
  term::ConfirmField field{core::Printable(question)};
  field.SetLabels("Yes", "No").SetValue(false);
  if (core::Status status = term::RunForm({&field}); !status) return core::Fail(status.error());
  return field.Value();
}

}  // namespace brenvik::ui
