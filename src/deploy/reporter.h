#pragma once

#include <string_view>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

// The default reporter: each label becomes a step line on standard output.
class printReporter final : public StepReporter {
 public:
  void Step(std::string_view label) override;
};

// `reporter` when set, else the shared printReporter.
StepReporter& reporterOrPrint(StepReporter* reporter);

}  // namespace brenvik::deploy
