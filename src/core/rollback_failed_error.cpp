/*
 * Formats the French message for a failed step whose rollback also failed, and wraps this payload
 * into an Error whose cause is StepErr.
 */
#include "core/rollback_failed_error.h"

#include <fmt/format.h>

namespace brenvik::core {

std::string RollbackFailedError::Message() const {
  return fmt::format(
      "{} : {} — ET le rollback a échoué ({}) : le site reste probablement en mode maintenance, "
      "connectez-vous en SSH et lancez `artisan up` manuellement",
      Step, StepErr.Message(), RollbackErr.Message());
}

Error RollbackFailedError::ToError() const { return Error::WithPayload(Message(), *this, StepErr); }

}  // namespace brenvik::core
