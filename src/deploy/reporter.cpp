#include "deploy/reporter.h"

#include "ui/output.h"

namespace brenvik::deploy {

void printReporter::Step(std::string_view label) { ui::Step(label); }

StepReporter& reporterOrPrint(StepReporter* reporter) {
  static printReporter fallback;
  return reporter != nullptr ? *reporter : fallback;
}

}  // namespace brenvik::deploy
