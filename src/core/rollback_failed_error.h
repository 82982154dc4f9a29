#pragma once

#include <string>

#include "core/error.h"

namespace brenvik::core {

// A remote step failed and so did the rollback or restore that followed it: the site is
// probably left in maintenance mode. The error carrying it unwraps to StepErr.
struct RollbackFailedError {
  std::string Step;
  Error StepErr;
  Error RollbackErr;

  std::string Message() const;
  // The error value to return: this payload, its message, StepErr as cause.
  Error ToError() const;
};

}  // namespace brenvik::core
