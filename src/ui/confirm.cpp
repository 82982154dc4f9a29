#include "ui/confirm.h"

#include <string>

#include "term/fields.h"

namespace brenvik::ui {

core::Result<bool> Confirm(std::string_view question) {
  term::ConfirmField field{std::string(question)};
  field.SetLabels("Yes", "No").SetValue(false);
  if (core::Status status = term::RunForm({&field}); !status) return core::Fail(status.error());
  return field.Value();
}

}  // namespace brenvik::ui
